// The settings cache of the settings tabs: filled by the first ensureSettings, replaced by every
// reload and every successful save.
import { useEffect } from "react";
import { failureMessage } from "../lib/errors";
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

export const saveSettings = (patch: SettingsPatch): Promise<Settings> =>
  ipcClient.updateSettings(patch).then(store);

export function useSettingsStore(): SettingsState {
  useEffect(() => {
    ensureSettings().catch(() => {});
  }, []);
  return useStore(settingsStore);
}
