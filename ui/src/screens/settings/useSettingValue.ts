// One settings field held by a tab: saved alone through the settings cache, and put back to the
// stored value read again when a save fails.
import { useCallback, useState } from "react";
import type { Settings, SettingsPatch } from "../../lib/types";
import { reloadSettings, saveSettings } from "../../state/settingsStore";

type Key = keyof SettingsPatch;

export function useSettingValue<K extends Key>(initial: Settings, key: K) {
  const [value, setValue] = useState<Settings[K]>(initial[key]);

  const revert = useCallback(async (): Promise<Settings[K] | undefined> => {
    try {
      const stored = await reloadSettings();
      setValue(stored[key]);
      return stored[key];
    } catch {
      return undefined;
    }
  }, [key]);

  // Saves the value; the control follows the returned record unless `optimistic`, which keeps
  // the value already shown. Resolves whether the save succeeded.
  const save = useCallback(
    async (next: Settings[K], { optimistic = false } = {}): Promise<Settings | null> => {
      if (optimistic) setValue(next);
      try {
        const saved = await saveSettings({ [key]: next } as SettingsPatch);
        if (!optimistic) setValue(saved[key]);
        return saved;
      } catch {
        await revert();
        return null;
      }
    },
    [key, revert],
  );

  return { value, setValue, save, revert };
}
