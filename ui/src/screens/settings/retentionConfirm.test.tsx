// Log retention deletes everything beyond its limit at its next run: switching it on, or
// shortening it, asks first whenever there is something to delete.
import { act, fireEvent, render } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { settingsStore } from "../../state/settingsStore";
import { resolveConfirm, toastStore } from "../../state/toastStore";
import { inEnglishPage } from "../../test/englishPage";
import { installFakeHost, settle } from "../../test/fakeHost";
import { GeneralSettings } from "./GeneralSettings";

inEnglishPage();

function tab(stored: { log_retention_enabled: boolean; log_retention_days: number }, older = true) {
  let settings = { language: "en", ...stored };
  const host = installFakeHost({
    get_settings: () => settings,
    get_data_path: () => "/data",
    preview_log_retention: ({ days }) => ({
      cutoff_date: days === 60 ? "2024-01-11" : "2024-03-01",
      has_older: older,
    }),
    update_settings: ({ patch }) => (settings = { ...settings, ...(patch as object) }),
  });
  render(<GeneralSettings />);
  const retentionSwitch = () =>
    document.querySelector<HTMLInputElement>('[data-setting="log_retention_enabled"]')!;
  const days = () =>
    document.querySelector<HTMLInputElement>('[data-setting="log_retention_days"]')!;
  return { host, retentionSwitch, days, stored: () => settings };
}

beforeEach(() => {
  settingsStore.set({ settings: null, ready: false, error: null });
  toastStore.set({ toasts: [], confirm: null });
});

describe("auto-delete of old logs", { timeout: 20_000 }, () => {
  it.each([
    [false, false],
    [true, true],
  ])("switching it on asks first, and only Yes saves (answer %s)", async (answer, saved) => {
    const { host, retentionSwitch, stored } = tab({
      log_retention_enabled: false,
      log_retention_days: 60,
    });
    await act(settle);
    await act(async () => {
      fireEvent.click(retentionSwitch());
      await settle();
    });
    const confirm = toastStore.get().confirm!;
    expect(confirm.tone).toBe("warning");
    expect(confirm.message).toContain("before 2024-01-11");
    expect(host.callsOf("preview_log_retention")).toEqual([{ days: 60 }]);
    expect(host.callsOf("update_settings")).toEqual([]);
    await act(async () => {
      resolveConfirm(answer);
      await settle();
    });
    expect(stored().log_retention_enabled).toBe(saved);
    expect(retentionSwitch().checked).toBe(saved);
  });

  it("switches on without a question when nothing is older than the limit", async () => {
    const { retentionSwitch, stored } = tab(
      { log_retention_enabled: false, log_retention_days: 60 },
      false,
    );
    await act(settle);
    await act(async () => {
      fireEvent.click(retentionSwitch());
      await settle();
    });
    expect(toastStore.get().confirm).toBeNull();
    expect(stored().log_retention_enabled).toBe(true);
  });

  it("stays off when it cannot tell whether older records exist", async () => {
    const { host, retentionSwitch, stored } = tab({
      log_retention_enabled: false,
      log_retention_days: 60,
    });
    host.on("preview_log_retention", () => {
      throw "DB_ERROR:database error: disk I/O error";
    });
    await act(settle);
    await act(async () => {
      fireEvent.click(retentionSwitch());
      await settle();
    });
    expect(stored().log_retention_enabled).toBe(false);
    expect(toastStore.get().toasts.map((t) => t.kind)).toEqual(["error"]);
  });

  it("asks before fewer days are kept; No puts the stored days back", async () => {
    const { host, days, stored } = tab({ log_retention_enabled: true, log_retention_days: 60 });
    await act(settle);
    // More days delete nothing new: no question.
    fireEvent.change(days(), { target: { value: "90" } });
    await act(async () => {
      fireEvent.blur(days());
      await settle();
    });
    expect(toastStore.get().confirm).toBeNull();
    expect(stored().log_retention_days).toBe(90);

    fireEvent.change(days(), { target: { value: "7" } });
    await act(async () => {
      fireEvent.blur(days());
      await settle();
    });
    expect(host.callsOf("preview_log_retention")).toEqual([{ days: 7 }]);
    expect(toastStore.get().confirm!.message).toContain("before 2024-03-01");
    await act(async () => {
      resolveConfirm(false);
      await settle();
    });
    expect(stored().log_retention_days).toBe(90);
    expect(days().value).toBe("90");
  });
});
