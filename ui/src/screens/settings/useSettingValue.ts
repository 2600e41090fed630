// One settings field held by a tab: saved alone through the settings cache, and put back to the
// stored value read again when a save fails.
import { useCallback, useEffect, useRef, useState } from "react";
import { t } from "../../i18n";
import { failureText } from "../../lib/errors";
import type { Settings, SettingsPatch } from "../../lib/types";
import { reloadSettings, saveSettings, savesInFlight } from "../../state/settingsStore";
import { showToast } from "../../state/toastStore";

type Key = keyof SettingsPatch;

// Hands `follow` a field's stored value each time it changes in the cached settings (another
// writer stored it), so that a control shows, and later saves on top of, what is stored. Not
// while a save of the page is unanswered: the cache then lags behind what the page shows, and
// the answer brings the field again.
export function useFollowStored<K extends keyof Settings>(
  settings: Settings,
  key: K,
  follow: (stored: Settings[K]) => void,
) {
  const seen = useRef(JSON.stringify(settings[key]));
  const latest = useRef(follow);
  latest.current = follow;
  useEffect(() => {
    const text = JSON.stringify(settings[key]);
    if (text === seen.current || savesInFlight() > 0) return;
    seen.current = text;
    latest.current(text === undefined ? settings[key] : (JSON.parse(text) as Settings[K]));
  }, [settings, key]);
}

export function useSettingValue<K extends Key>(initial: Settings, key: K) {
  const [value, setValue] = useState<Settings[K]>(initial[key]);
  useFollowStored(initial, key, setValue);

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
  // the value already shown. Resolves whether the save succeeded. A refusal puts the stored
  // value back and says why: through `refused` when the control tells it itself, else in a
  // toast.
  const save = useCallback(
    async (
      next: Settings[K],
      {
        optimistic = false,
        refused = refusedToast,
      }: { optimistic?: boolean; refused?: (reason: unknown) => void } = {},
    ): Promise<Settings | null> => {
      if (optimistic) setValue(next);
      try {
        const saved = await saveSettings({ [key]: next } as SettingsPatch);
        if (!optimistic) setValue(saved[key]);
        return saved;
      } catch (reason) {
        refused(reason);
        await revert();
        return null;
      }
    },
    [key, revert],
  );

  return { value, setValue, save, revert };
}

function refusedToast(reason: unknown) {
  showToast(failureText(reason, t, "settings.saveRefused"), "error");
}
