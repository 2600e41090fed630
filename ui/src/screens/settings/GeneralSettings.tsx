import { Copy, Download, Trash2, Upload } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { ToggleSwitch } from "../../components/ToggleSwitch";
import { clipboard, dialog } from "../../host";
import { failureText } from "../../lib/errors";
import { applyLanguage, LANGUAGES, type TranslationKey } from "../../i18n";
import { ipcClient } from "../../lib/ipcClient";
import type { Settings } from "../../lib/types";
import { reloadSettings, saveSettings, settingsStore } from "../../state/settingsStore";
import { SettingsLoader } from "../../state/SettingsLoader";
import { askConfirm, showToast } from "../../state/toastStore";
import { openTour } from "../../state/tourStore";
import { AboutSection } from "./AboutSection";
import { HotkeyRecorder } from "./HotkeyRecorder";
import { NumberSetting } from "./NumberSetting";
import { controlStyle, SettingsRow, SettingsSection } from "./SettingsSection";
import { SyncTakeBackNotice } from "./SyncTakeBackNotice";
import { leftOutText } from "./leftOutRecords";
import { useSettingValue } from "./useSettingValue";

export function GeneralSettings() {
  return <SettingsLoader>{(settings) => <GeneralTab initial={settings} />}</SettingsLoader>;
}

const JSON_FILTER = [{ name: "JSON", extensions: ["json"] }];

function GeneralTab({ initial }: { initial: Settings }) {
  const { t } = useTranslation();
  const language = useSettingValue(initial, "language");
  const autostart = useSettingValue(initial, "autostart");
  const retention = useSettingValue(initial, "log_retention_enabled");
  const updateCheck = useSettingValue(initial, "update_check_enabled");
  const [dataPath, setDataPath] = useState("");

  useEffect(() => {
    let live = true;
    ipcClient.getDataPath().then(
      (p) => live && setDataPath(p),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const toast = (key: TranslationKey, reason: unknown) =>
    showToast(failureText(reason, t, key), "error");

  // The whole interface follows the stored language, also after a refused change.
  const changeLanguage = async (code: string) => {
    let stored: Settings;
    try {
      stored = await saveSettings({ language: code });
    } catch {
      try {
        stored = await reloadSettings();
      } catch {
        return;
      }
    }
    language.setValue(stored.language);
    applyLanguage(stored.language);
  };

  // Retention deletes what lies beyond its limit at once: switching it on, or shortening it,
  // asks first when there is anything to delete. A failed look deletes nothing.
  const retentionAllowed = async (days: number): Promise<boolean> => {
    let preview;
    try {
      preview = await ipcClient.previewLogRetention(days);
    } catch (reason) {
      toast("settings.general.retention.checkError", reason);
      return false;
    }
    if (!preview.has_older) return true;
    return askConfirm({
      title: t("settings.general.retention.confirmTitle"),
      message: t("settings.general.retention.confirmMsg", { date: preview.cutoff_date, days }),
      tone: "warning",
    });
  };
  const storedDays = () =>
    settingsStore.get().settings?.log_retention_days ?? initial.log_retention_days;
  const switchRetention = async (on: boolean) => {
    if (on && !(await retentionAllowed(storedDays()))) return;
    await retention.save(on);
  };
  const changeRetentionDays = async (days: number) =>
    !retention.value || days >= storedDays() || retentionAllowed(days);

  const replayTour = async () => {
    try {
      await saveSettings({ onboarding_completed: false });
      openTour();
    } catch (reason) {
      toast("settings.general.onboarding.error", reason);
    }
  };

  const exportData = async () => {
    try {
      const path = await dialog.save({
        defaultPath: "kestrowmark-export.json",
        filters: JSON_FILTER,
      });
      if (!path) return;
      const written = await ipcClient.exportData(path);
      const leftOut = leftOutText(written, t);
      if (leftOut) showToast(leftOut, "error");
      else showToast(t("settings.general.export.done"), "success");
    } catch (reason) {
      toast("settings.general.export.error", reason);
    }
  };

  const importData = async () => {
    try {
      const path = await dialog.open({ filters: JSON_FILTER });
      if (typeof path !== "string") return;
      const n = await ipcClient.importData(path);
      showToast(t("settings.general.import.done", { n }), "success");
    } catch (reason) {
      toast("settings.general.import.error", reason);
    }
  };

  const copyPath = async () => {
    try {
      await clipboard.writeText(dataPath);
      showToast(t("settings.general.dataPath.copied"), "success");
    } catch (reason) {
      toast("settings.general.dataPath.copyError", reason);
    }
  };

  const deleteAll = async () => {
    try {
      const yes = await dialog.ask(t("settings.general.deleteLogs.confirmMsg"), {
        title: t("settings.general.deleteLogs.confirmTitle"),
        kind: "warning",
        buttons: "YesNo",
      });
      if (!yes) return;
      const count = await ipcClient.deleteLogs({ all: true });
      showToast(t("settings.general.deleteLogs.done", { count }), "success");
    } catch (reason) {
      toast("settings.general.deleteLogs.error", reason);
    }
  };

  return (
    <>
      <SyncTakeBackNotice />
      <SettingsSection
        title={t("settings.general.appSection.title")}
        sub={t("settings.general.appSection.sub")}
      >
        <SettingsRow
          title={t("settings.general.language.title")}
          desc={t("settings.general.language.desc")}
        >
          <select
            className="km-input"
            aria-label={t("settings.general.language.title")}
            value={language.value}
            data-setting="language"
            onChange={(e) => void changeLanguage(e.target.value)}
            style={{ ...controlStyle, cursor: "pointer" }}
          >
            {LANGUAGES.map((l) => (
              <option key={l.code} value={l.code}>
                {l.label}
              </option>
            ))}
          </select>
        </SettingsRow>
        <SettingsRow
          title={t("settings.general.autostart.title")}
          desc={t("settings.general.autostart.desc")}
        >
          <ToggleSwitch
            checked={autostart.value}
            setting="autostart"
            label={t("settings.general.autostart.label")}
            onChange={(v) => void autostart.save(v)}
          />
        </SettingsRow>
        <SettingsRow
          title={t("settings.general.retention.title")}
          desc={t("settings.general.retention.desc")}
        >
          <ToggleSwitch
            checked={retention.value}
            setting="log_retention_enabled"
            label={t("settings.general.retention.label")}
            onChange={(v) => void switchRetention(v)}
          />
        </SettingsRow>
        <SettingsRow
          title={t("settings.general.retention.daysTitle")}
          desc={t("settings.general.retention.daysDesc")}
        >
          <NumberSetting
            settings={initial}
            field="log_retention_days"
            min={1}
            disabled={!retention.value}
            confirm={changeRetentionDays}
            ariaLabel={t("settings.general.retention.daysAriaLabel")}
          />
        </SettingsRow>
        <SettingsRow
          title={t("settings.general.hotkey.title")}
          desc={t("settings.general.hotkey.desc")}
        >
          <HotkeyRecorder settings={initial} />
        </SettingsRow>
        <SettingsRow
          title={t("settings.general.onboarding.title")}
          desc={t("settings.general.onboarding.desc")}
        >
          <Button
            size="sm"
            variant="secondary"
            style={{ width: 280 }}
            onClick={() => void replayTour()}
          >
            {t("settings.general.onboarding.replay")}
          </Button>
        </SettingsRow>
      </SettingsSection>
      <SettingsSection
        title={t("settings.general.dataSection.title")}
        sub={t("settings.general.dataSection.sub")}
      >
        <SettingsRow
          title={t("settings.general.exportImport.title")}
          desc={t("settings.general.exportImport.desc")}
        >
          <div style={{ width: 280, display: "flex", gap: 8 }}>
            <Button
              size="sm"
              variant="secondary"
              style={{ flex: 1 }}
              onClick={() => void exportData()}
              data-action="export-json"
            >
              <Download size={14} aria-hidden="true" />
              {t("settings.general.exportImport.exportBtn")}
            </Button>
            <Button
              size="sm"
              variant="secondary"
              style={{ flex: 1 }}
              onClick={() => void importData()}
              data-action="import-json"
            >
              <Upload size={14} aria-hidden="true" />
              {t("settings.general.exportImport.importBtn")}
            </Button>
          </div>
        </SettingsRow>
        <SettingsRow
          title={t("settings.general.dataPath.title")}
          desc={t("settings.general.dataPath.desc")}
        >
          <div style={{ width: 280, display: "flex", flexDirection: "column", gap: 8 }}>
            <div
              data-role="data-path"
              style={{
                ...controlStyle,
                width: "100%",
                fontFamily: "var(--font-mono)",
                fontSize: 12,
                color: "var(--muted)",
                lineHeight: 1.5,
                overflowWrap: "anywhere",
              }}
            >
              {dataPath}
            </div>
            <Button
              size="sm"
              variant="secondary"
              style={{ width: "100%" }}
              onClick={() => void copyPath()}
            >
              <Copy size={14} aria-hidden="true" />
              {t("settings.general.dataPath.copyBtn")}
            </Button>
          </div>
        </SettingsRow>
        <SettingsRow
          title={t("settings.general.deleteLogs.title")}
          desc={t("settings.general.deleteLogs.desc")}
        >
          <Button
            size="sm"
            variant="secondary"
            style={{ width: 280 }}
            onClick={() => void deleteAll()}
            data-action="delete-all"
          >
            <Trash2 size={14} aria-hidden="true" />
            {t("settings.general.deleteLogs.btn")}
          </Button>
        </SettingsRow>
      </SettingsSection>
      <AboutSection
        updateCheckEnabled={updateCheck.value}
        onChangeUpdateCheck={(v) => void updateCheck.save(v)}
      />
    </>
  );
}
