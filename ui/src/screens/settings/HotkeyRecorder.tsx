// Records a global shortcut: the program's own hotkey is released while listening, and given
// back (or replaced) when the capture ends, whichever way it ends. A keyboard user leaves it
// with Tab, Shift+Tab or Escape as any other control; none of them is ever recorded.
import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { displayHotkey, leavesRecorder, normalizeHotkey } from "../../lib/hotkey";
import { ipcClient } from "../../lib/ipcClient";
import type { Settings } from "../../lib/types";
import { controlStyle } from "./SettingsSection";
import { useSettingValue } from "./useSettingValue";

export function HotkeyRecorder({ settings }: { settings: Settings }) {
  const { t } = useTranslation();
  const hotkey = useSettingValue(settings, "stopwatch_hotkey");
  const [listening, setListening] = useState(false);
  const [hotkeyError, setHotkeyError] = useState<string | null>(null);
  const [hovered, setHovered] = useState(false);
  const [clearFocused, setClearFocused] = useState(false);
  const captureDone = useRef(false);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (listening) button.current?.focus();
  }, [listening]);

  const saveHotkey = async (text: string) => {
    setHotkeyError(null);
    // A refusal is told here, in the recorder's own words.
    const saved = await hotkey.save(text, { refused: () => {} });
    if (!saved) setHotkeyError(t("settings.general.hotkey.conflict"));
  };

  const endCapture = (result: string | null) => {
    if (captureDone.current) return;
    captureDone.current = true;
    setListening(false);
    if (result) void saveHotkey(result);
    else ipcClient.setHotkeyCapturing(false).catch(() => {});
  };

  const start = () => {
    if (listening) return;
    setHotkeyError(null);
    captureDone.current = false;
    setListening(true);
    ipcClient.setHotkeyCapturing(true).catch(() => {});
  };

  const clear = () => {
    captureDone.current = true;
    setListening(false);
    void saveHotkey("");
  };

  const showClear = !!hotkey.value && !listening;
  return (
    <div style={{ width: 280 }}>
      <div
        style={{ position: "relative" }}
        onMouseEnter={() => setHovered(true)}
        onMouseLeave={() => setHovered(false)}
      >
        <button
          ref={button}
          type="button"
          aria-label={t("settings.general.hotkey.title")}
          aria-live="polite"
          data-role="hotkey"
          onClick={start}
          onBlur={() => listening && endCapture(null)}
          onKeyDown={(e) => {
            if (!listening) return;
            const leave = leavesRecorder(e);
            // Tab and Shift+Tab end the capture and move the focus on, as they do elsewhere.
            if (leave === "tab") {
              endCapture(null);
              return;
            }
            e.preventDefault();
            e.stopPropagation();
            if (leave === "escape") {
              endCapture(null);
              return;
            }
            const accelerator = normalizeHotkey(e);
            if (accelerator) endCapture(accelerator);
          }}
          style={{
            ...controlStyle,
            width: "100%",
            textAlign: "center",
            cursor: "pointer",
            ...(listening ? { outline: "2px solid var(--accent)" } : {}),
            ...(!listening && hotkey.value ? { fontFamily: "var(--font-mono)" } : {}),
            ...(!listening && !hotkey.value ? { color: "var(--muted)" } : {}),
          }}
        >
          {listening
            ? t("settings.general.hotkey.listening")
            : hotkey.value
              ? displayHotkey(hotkey.value)
              : t("settings.general.hotkey.empty")}
        </button>
        {showClear && (
          <button
            type="button"
            aria-label={t("settings.general.hotkey.clear")}
            title={t("settings.general.hotkey.clear")}
            data-role="hotkey-clear"
            onClick={clear}
            onFocus={() => setClearFocused(true)}
            onBlur={() => setClearFocused(false)}
            style={{
              position: "absolute",
              right: 6,
              top: "50%",
              transform: "translateY(-50%)",
              width: 22,
              height: 22,
              border: "none",
              background: "transparent",
              color: "var(--muted)",
              borderRadius: "var(--r-sm)",
              display: "inline-flex",
              alignItems: "center",
              justifyContent: "center",
              cursor: "pointer",
              opacity: hovered || clearFocused ? 1 : 0,
              pointerEvents: hovered || clearFocused ? "auto" : "none",
              transition: "opacity 120ms ease",
            }}
          >
            <X size={14} aria-hidden="true" />
          </button>
        )}
      </div>
      {hotkeyError && (
        <div role="alert" style={{ fontSize: 12, color: "var(--error)", marginTop: 4 }}>
          {hotkeyError}
        </div>
      )}
    </div>
  );
}
