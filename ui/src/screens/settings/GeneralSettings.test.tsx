import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import i18n, { applyLanguage, LANGUAGES } from "../../i18n";
import { settingsStore } from "../../state/settingsStore";
import { toastStore } from "../../state/toastStore";
import { flush as flushOnce, installFakeHost } from "../../test/fakeHost";
import { GeneralSettings } from "./GeneralSettings";

// Lets chained answers settle, also on a busy machine.
const flush = async () => {
  for (let i = 0; i < 5; i++) await flushOnce();
};

const reader = "[json.exception.parse_error.101] parse error at line 1, column 2";
// As the program refuses an export that meets an unreadable event (page tests run in New York).
const unreadable = `SERIALIZATION_ERROR:serialization error: stored event 7 at 2024-06-10T09:01:00Z is not JSON: ${reader}`;

async function exportRefusedWith(rejection: string): Promise<string> {
  installFakeHost({
    get_settings: () => ({ language: "en" }),
    get_data_path: () => "/data",
    "plugin:dialog|save": () => "/tmp/out.json",
    export_data: () => {
      throw rejection;
    },
  });
  render(<GeneralSettings />);
  await act(flush);
  toastStore.set({ toasts: [], confirm: null });
  fireEvent.click(document.querySelector<HTMLElement>('[data-action="export-json"]')!);
  await act(flush);
  const toasts = toastStore.get().toasts;
  expect(toasts.map((toast) => toast.kind)).toEqual(["error"]);
  cleanup();
  return toasts[0].message;
}

beforeEach(() => {
  settingsStore.set({ settings: null, ready: false, error: null });
});
afterEach(() => {
  cleanup();
  applyLanguage("ja");
});

describe("JSON export", { timeout: 20_000 }, () => {
  it("names the unreadable record in the user's language, without the raw error", async () => {
    const shown: Record<string, string> = {};
    for (const { code } of LANGUAGES) {
      applyLanguage(code);
      const text = await exportRefusedWith(unreadable);
      expect(text).toBe(
        i18n.getFixedT(code)("settings.general.export.unreadableEvent", {
          id: "7",
          start: "2024-06-10 05:01",
        }),
      );
      expect(text).not.toMatch(/SERIALIZATION_ERROR|serialization error|json\.exception/);
      shown[code] = text;
    }
    expect(shown.en).toBe(
      "Export failed: stored data could not be read (event 7, started 2024-06-10 05:01)",
    );
    // Each language has its own text, none falls back to English.
    expect(new Set(Object.values(shown)).size).toBe(LANGUAGES.length);
  });

  it("shows any other refusal through the export's error text", async () => {
    applyLanguage("en");
    const text = await exportRefusedWith(`SERIALIZATION_ERROR:serialization error: ${reader}`);
    expect(text.startsWith("Export failed: ")).toBe(true);
    expect(text).toContain(reader);
  });
});
