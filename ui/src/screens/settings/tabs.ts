// The tabs of the settings screen, in the order of the tab bar. The routes of AppRoot mount the
// matching components at the same paths.
import type { TranslationKey } from "../../i18n";

export interface SettingsTab {
  path: string;
  labelKey: TranslationKey;
  // The general tab is active only on exactly its own path.
  exact: boolean;
}

export const SETTINGS_TABS: SettingsTab[] = [
  { path: "/settings", labelKey: "settings.tabs.general", exact: true },
  { path: "/settings/collection", labelKey: "settings.tabs.collection", exact: false },
  { path: "/settings/llm", labelKey: "settings.tabs.report", exact: false },
  { path: "/settings/categories", labelKey: "settings.tabs.categories", exact: false },
];
