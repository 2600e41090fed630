// Shown when the sync folder holds a later state of this device than this database (restored
// from a backup or copied, or the app set up again): the sync pass writes nothing of this device
// until its records are taken back, so that the other devices do not lose them.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { failureText } from "../../lib/errors";
import { ipcClient } from "../../lib/ipcClient";
import { showToast } from "../../state/toastStore";
import { SettingsRow, SettingsSection } from "./SettingsSection";

export function SyncTakeBackNotice() {
  const { t } = useTranslation();
  const [offered, setOffered] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    // A folder that cannot be looked at offers nothing; the pass reports its own failures.
    ipcClient.getSyncTakeBackOffer().then(
      (offer) => live && setOffered(offer === true),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  if (!offered) return null;

  const takeBack = async () => {
    setBusy(true);
    try {
      const { documents } = await ipcClient.takeBackSyncDocuments();
      showToast(t("settings.general.syncTakeBack.done", { n: documents }), "success");
      setOffered(false);
    } catch (reason) {
      showToast(failureText(reason, t, "settings.general.syncTakeBack.error"), "error");
      // What the failed attempt left decides whether the offer still stands.
      ipcClient.getSyncTakeBackOffer().then(
        (offer) => setOffered(offer === true),
        () => {},
      );
    } finally {
      setBusy(false);
    }
  };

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
