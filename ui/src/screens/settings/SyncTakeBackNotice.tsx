// Shown while the sync pass does not write this device's folder in the sync folder: the folder
// holds a state of this device that this database did not publish. Which installation wrote it,
// the user says: this computer, restored or reinstalled, takes back what this database lacks
// (nothing here is deleted); another computer goes on under a name of its own. The notice says
// when the other installation last wrote and recommends by what the program found.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import type { Translate, TranslationKey } from "../../i18n";
import { failureText } from "../../lib/errors";
import { ipcClient } from "../../lib/ipcClient";
import { formatClock, formatDuration, toDateKey } from "../../lib/dates";
import type { SyncFolderOffer, SyncTakeBackResult } from "../../lib/types";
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

// When the other installation last wrote, as this computer's local date and time.
function lastWroteText(offer: SyncFolderOffer, t: Translate): string {
  const when = offer.lastWrote === null ? Number.NaN : Date.parse(offer.lastWrote);
  if (Number.isNaN(when)) return t("settings.general.syncTakeBack.lastWroteUnknown");
  const text = `${toDateKey(new Date(when))} ${formatClock(when / 1000)}`;
  return t("settings.general.syncTakeBack.lastWrote", { when: text });
}

function recommendationText(offer: SyncFolderOffer, t: Translate): string {
  if (offer.recommend === null) return "";
  const quiet = formatDuration(offer.quietSecs ?? 0);
  return t(
    offer.recommend === "newName"
      ? "settings.general.syncTakeBack.recommendNewName"
      : "settings.general.syncTakeBack.recommendTakeBack",
    { quiet },
  );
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

  // The recommended way on is the primary button and says so.
  const recommendedMark = (way: "takeBack" | "newName") =>
    offer.recommend === way ? (
      <span
        data-recommended={way}
        style={{
          marginLeft: 6,
          padding: "1px 8px",
          borderRadius: "var(--r-pill)",
          fontSize: 11,
          fontWeight: 600,
          color: "var(--ink)",
          background: "var(--surface-soft)",
          border: "1px solid var(--hairline)",
        }}
      >
        {t("settings.general.syncTakeBack.recommended")}
      </span>
    ) : null;
  const variant = (way: "takeBack" | "newName") =>
    offer.recommend === way ? "primary" : "secondary";
  const { name } = offer;

  return (
    <SettingsSection
      title={t("settings.general.syncTakeBack.title")}
      sub={t("settings.general.syncTakeBack.sub", { device: offer.device ?? "" })}
    >
      <SettingsRow title={lastWroteText(offer, t)} desc={recommendationText(offer, t)} />
      <SettingsRow
        title={
          <>
            {t("settings.general.syncTakeBack.rowTitle")}
            {recommendedMark("takeBack")}
          </>
        }
        desc={t("settings.general.syncTakeBack.desc")}
      >
        <Button
          size="sm"
          variant={variant("takeBack")}
          style={{ width: 280 }}
          disabled={busy}
          onClick={() => void takeBack()}
          data-action="sync-take-back"
        >
          {t("settings.general.syncTakeBack.button")}
        </Button>
      </SettingsRow>
      <SettingsRow
        title={
          <>
            {t("settings.general.syncTakeBack.newNameRowTitle")}
            {recommendedMark("newName")}
          </>
        }
        desc={t("settings.general.syncTakeBack.newNameDesc")}
      >
        {name !== null && (
          <Button
            size="sm"
            variant={variant("newName")}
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
