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

// Exports through the page and gives the toasts it showed.
async function exportAnswered(answer: () => unknown): Promise<{ kind: string; message: string }[]> {
  installFakeHost({
    get_settings: () => ({ language: "en" }),
    get_data_path: () => "/data",
    "plugin:dialog|save": () => "/tmp/out.json",
    export_data: answer,
  });
  render(<GeneralSettings />);
  await act(flush);
  toastStore.set({ toasts: [], confirm: null });
  fireEvent.click(document.querySelector<HTMLElement>('[data-action="export-json"]')!);
  await act(flush);
  const toasts = toastStore.get().toasts;
  cleanup();
  return toasts;
}

beforeEach(() => {
  settingsStore.set({ settings: null, ready: false, error: null });
});
afterEach(() => {
  cleanup();
  applyLanguage("ja");
});

describe("JSON export", { timeout: 20_000 }, () => {
  // As the program answers an export that left an unreadable event out (page tests run in New
  // York).
  const leftOut = (n: number) => ({
    path: "/tmp/out.json",
    left_out: n,
    named_left_out: [{ id: 7, start: "2024-06-10T09:01:00Z" }],
  });

  it("names the records it left out in the user's language", async () => {
    const shown: Record<string, string> = {};
    for (const { code } of LANGUAGES) {
      applyLanguage(code);
      const toasts = await exportAnswered(() => leftOut(1));
      expect(toasts.map((toast) => toast.kind)).toEqual(["error"]);
      expect(toasts[0].message).toBe(
        i18n.getFixedT(code)("settings.general.export.leftOut", {
          n: 1,
          list: "#7 2024-06-10 05:01",
        }),
      );
      shown[code] = toasts[0].message;
    }
    expect(shown.en).toBe(
      "Exported without 1 stored records that could not be read: #7 2024-06-10 05:01",
    );
    // Each language has its own text, none falls back to English.
    expect(new Set(Object.values(shown)).size).toBe(LANGUAGES.length);
    applyLanguage("en");
    // More than it names: the list says so.
    expect((await exportAnswered(() => leftOut(40)))[0].message).toContain(
      "#7 2024-06-10 05:01, …",
    );
  });

  it("says it is done when nothing was left out, and shows a refusal with its text", async () => {
    applyLanguage("en");
    const done = await exportAnswered(() => ({ ...leftOut(0), named_left_out: [] }));
    expect(done.map((toast) => [toast.kind, toast.message])).toEqual([
      ["success", "Export complete"],
    ]);
    const refused = await exportAnswered(() => {
      throw `SERIALIZATION_ERROR:serialization error: ${reader}`;
    });
    expect(refused[0].message.startsWith("Export failed: ")).toBe(true);
    expect(refused[0].message).toContain(reader);
  });
});
