// Shown while the sync pass does not write this device's folder in the sync folder: the folder
// holds a state of this device that this database did not publish. While it is not known yet
// whether another computer still writes there, the notice says so; when nobody did since, it
// offers to take back what this database lacks (nothing here is deleted); when another computer
// of the same name writes there, it offers a name of this computer's own to go on under.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import type { Translate, TranslationKey } from "../../i18n";
import { failureText } from "../../lib/errors";
import { ipcClient } from "../../lib/ipcClient";
import type { SyncTakeBackResult } from "../../lib/types";
import { announceSyncOfferChanged, useSyncFolderOffer } from "../../layout/useSyncFolderOffer";
import { showToast } from "../../state/toastStore";
import { SettingsRow, SettingsSection } from "./SettingsSection";

// What a take-back did, in one sentence or two.
export function takeBackMessage(result: SyncTakeBackResult, t: Translate): string {
  const n = typeof result.documents === "number" ? result.documents : 0;
  const took = t(
    result.rules === true
      ? "settings.general.syncTakeBack.doneRules"
      : "settings.general.syncTakeBack.done",
    { n },
  );
  const kept = typeof result.keptDays === "number" ? result.keptDays : 0;
  return kept > 0 ? `${took}. ${t("settings.general.syncTakeBack.kept", { n: kept })}` : took;
}

export function SyncTakeBackNotice() {
  const { t } = useTranslation();
  const offer = useSyncFolderOffer();
  const [busy, setBusy] = useState(false);

  if (offer.offer === "none") return null;

  const act = async (work: () => Promise<string>, errorKey: TranslationKey) => {
    setBusy(true);
    try {
      showToast(await work(), "success");
    } catch (reason) {
      showToast(failureText(reason, t, errorKey), "error");
    } finally {
      setBusy(false);
      // What the attempt left decides what is offered now.
      announceSyncOfferChanged();
    }
  };
  const takeBack = () =>
    act(
      async () => takeBackMessage(await ipcClient.takeBackSyncDocuments(), t),
      "settings.general.syncTakeBack.error",
    );
  const goOn = (name: string) =>
    act(async () => {
      await ipcClient.goOnUnderSyncName(name);
      return t("settings.general.syncTakeBack.newNameDone", { name });
    }, "settings.general.syncTakeBack.newNameError");

  if (offer.offer === "checking") {
    return (
      <SettingsSection title={t("settings.general.syncTakeBack.title")}>
        <SettingsRow
          title={t("settings.general.syncTakeBack.checkingSub")}
          desc={t("settings.general.syncTakeBack.checkingDesc")}
        />
      </SettingsSection>
    );
  }

  if (offer.offer === "newName") {
    const { name } = offer;
    return (
      <SettingsSection
        title={t("settings.general.syncTakeBack.title")}
        sub={t("settings.general.syncTakeBack.newNameSub", { device: offer.device ?? "" })}
      >
        <SettingsRow
          title={t("settings.general.syncTakeBack.newNameRowTitle")}
          desc={t("settings.general.syncTakeBack.newNameDesc")}
        >
          {name !== null && (
            <Button
              size="sm"
              variant="primary"
              style={{ width: 280 }}
              disabled={busy}
              onClick={() => void goOn(name)}
              data-action="sync-new-name"
            >
              {t("settings.general.syncTakeBack.newNameButton", { name })}
            </Button>
          )}
        </SettingsRow>
      </SettingsSection>
    );
  }

  return (
    <SettingsSection
      title={t("settings.general.syncTakeBack.title")}
      sub={t("settings.general.syncTakeBack.sub")}
    >
      <SettingsRow
        title={t("settings.general.syncTakeBack.rowTitle")}
        desc={t("settings.general.syncTakeBack.desc")}
      >
        <Button
          size="sm"
          variant="primary"
          style={{ width: 280 }}
          disabled={busy}
          onClick={() => void takeBack()}
          data-action="sync-take-back"
        >
          {t("settings.general.syncTakeBack.button")}
        </Button>
      </SettingsRow>
    </SettingsSection>
  );
}
