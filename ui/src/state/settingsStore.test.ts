import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { ensureSettings, reloadSettings, saveSettings, settingsStore } from "./settingsStore";

beforeEach(() => settingsStore.set({ settings: null, ready: false, error: null }));

describe("settings cache", () => {
  it("shares one load, then answers from the cache", async () => {
    const host = installFakeHost({ get_settings: () => ({ language: "en" }) });
    const [a, b] = await Promise.all([ensureSettings(), ensureSettings()]);
    expect(a).toBe(b);
    await ensureSettings();
    expect(host.callsOf("get_settings")).toHaveLength(1);
  });

  it("records a failed first load, and the next call clears it and tries again", async () => {
    let fail = true;
    installFakeHost({
      get_settings: () => {
        if (fail) throw "DB_ERROR:database error: locked";
        return { language: "ja" };
      },
    });
    await expect(ensureSettings()).rejects.toBe("DB_ERROR:database error: locked");
    expect(settingsStore.get()).toMatchObject({
      ready: false,
      // What the settings tabs show: the message without its code.
      error: "database error: locked",
    });
    fail = false;
    const seen: (string | null)[] = [];
    const stop = settingsStore.subscribe(() => seen.push(settingsStore.get().error));
    await ensureSettings();
    stop();
    expect(seen).toEqual([null, null]);
    expect(settingsStore.get()).toMatchObject({ ready: true, settings: { language: "ja" } });
  });

  it("replaces the cache with what a save returns; failed saves and reloads store nothing", async () => {
    const host = installFakeHost({
      get_settings: () => ({ autostart: true }),
      update_settings: ({ patch }) => {
        if ((patch as { autostart?: boolean }).autostart === undefined) throw "OTHER:refused";
        return { autostart: (patch as { autostart: boolean }).autostart };
      },
    });
    await ensureSettings();
    const before = settingsStore.get();
    await saveSettings({ autostart: false });
    expect(settingsStore.get().settings).toEqual({ autostart: false });
    expect(settingsStore.get()).not.toBe(before);
    const after = settingsStore.get();
    await expect(saveSettings({ language: "en" })).rejects.toBe("OTHER:refused");
    expect(settingsStore.get()).toBe(after);
    host.on("get_settings", () => {
      throw "DB_ERROR:x";
    });
    await expect(reloadSettings()).rejects.toBe("DB_ERROR:x");
    expect(settingsStore.get()).toBe(after);
  });
});
