// The settings cache of the settings tabs: filled by the first ensureSettings, replaced by every
// reload, every successful save and whenever the program says the stored settings changed.
import { useEffect } from "react";
import { failureMessage } from "../lib/errors";
import { onSettingsChanged, unlistenLater } from "../lib/events";
import { ipcClient } from "../lib/ipcClient";
import type { Settings, SettingsPatch } from "../lib/types";
import { createStore, useStore } from "./store";

export interface SettingsState {
  settings: Settings | null;
  ready: boolean;
  error: string | null;
}

export const settingsStore = createStore<SettingsState>({
  settings: null,
  ready: false,
  error: null,
});
let inFlight: Promise<Settings> | null = null;

function store(settings: Settings): Settings {
  settingsStore.set({ settings, ready: true, error: null });
  return settings;
}

export function ensureSettings(): Promise<Settings> {
  const s = settingsStore.get();
  if (s.ready && s.settings) return Promise.resolve(s.settings);
  if (inFlight) return inFlight;
  if (s.error) settingsStore.set({ ...s, error: null });
  const load = ipcClient.getSettings().then(
    (settings) => {
      inFlight = null;
      return store(settings);
    },
    (reason) => {
      inFlight = null;
      settingsStore.set({ ...settingsStore.get(), error: failureMessage(reason) });
      throw reason;
    },
  );
  inFlight = load;
  return load;
}

export const reloadSettings = (): Promise<Settings> => ipcClient.getSettings().then(store);

let saving = 0;
// Whether a save of this page is still unanswered: the cache may then be older than the page.
export const savesInFlight = () => saving;

export function saveSettings(patch: SettingsPatch): Promise<Settings> {
  saving++;
  const done = () => void saving--;
  return ipcClient.updateSettings(patch).then(
    (settings) => {
      done();
      return store(settings);
    },
    (reason) => {
      done();
      throw reason;
    },
  );
}

// Another writer (the tour, a sync pass, any command) changed the stored settings: a filled
// cache is read again, and a load under way is followed by a fresh read, which may have begun
// before the write.
function storedSettingsChanged(): void {
  if (inFlight) inFlight.then(reloadSettings).catch(() => {});
  else if (settingsStore.get().ready) reloadSettings().catch(() => {});
}

// Mounted once beside the routes: keeps the cache in step with the stored settings.
export function SettingsFollower() {
  useEffect(() => {
    const stop = onSettingsChanged(storedSettingsChanged);
    return () => unlistenLater(stop);
  }, []);
  return null;
}

export function useSettingsStore(): SettingsState {
  useEffect(() => {
    ensureSettings().catch(() => {});
  }, []);
  return useStore(settingsStore);
}
