// Page tests read the English texts and start with no settings cached and no toast or question
// left by the test before; afterwards the page is back in Japanese, its first language.
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { applyLanguage } from "../i18n";
import { settingsStore } from "../state/settingsStore";
import { toastStore } from "../state/toastStore";

export function inEnglishPage(): void {
  beforeEach(() => {
    applyLanguage("en");
    settingsStore.set({ settings: null, ready: false, error: null });
    toastStore.set({ toasts: [], confirm: null });
  });
  afterEach(() => {
    cleanup();
    applyLanguage("ja");
  });
}
