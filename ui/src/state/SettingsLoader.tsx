// The wrapper of every settings tab: a spinner until the settings are cached, the load error in
// their place when reading failed, otherwise the tab with the cached settings.
import { useEffect, useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../components/Spinner";
import type { Settings } from "../lib/types";
import { useSettingsStore } from "./settingsStore";
import { showToast } from "./toastStore";

export function SettingsLoader({ children }: { children: (settings: Settings) => ReactNode }) {
  const { t } = useTranslation();
  const { settings, ready, error } = useSettingsStore();
  const shown = useRef<string | null>(null);
  useEffect(() => {
    if (error && error !== shown.current)
      showToast(t("common.errors.loadFailed", { msg: error }), "error");
    shown.current = error;
  }, [error, t]);
  if (error) {
    return (
      <div role="alert" style={{ padding: 16, color: "var(--error)", fontSize: 13 }}>
        {t("common.errors.loadFailed", { msg: error })}
      </div>
    );
  }
  if (!ready || !settings) return <Spinner style={{ padding: 24 }} />;
  return <>{children(settings)}</>;
}
