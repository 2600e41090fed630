// A number field saved when it loses focus; a value below its minimum is never sent and the
// stored value comes back instead.
import { useEffect, useRef } from "react";
import type { Settings } from "../../lib/types";
import { isNumber, orNull } from "../../state/keptShape";
import { useKeptState } from "../../state/viewState";
import { controlStyle } from "./SettingsSection";
import { useSettingValue } from "./useSettingValue";

type NumberKey = { [K in keyof Settings]: Settings[K] extends number ? K : never }[keyof Settings];

const isDraft = orNull(isNumber);
const typing = (draft: number | null) => draft !== null;

export function NumberSetting({
  settings,
  field,
  min,
  ariaLabel,
  disabled,
  inputMin,
  warnBelow,
  warning,
  confirm,
}: {
  settings: Settings;
  field: NumberKey;
  min: number;
  ariaLabel: string;
  disabled?: boolean;
  // The lowest value the field's step arrows reach, when it differs from what may be sent.
  inputMin?: number;
  // Below this value the field is drawn as a warning with the text under it.
  warnBelow?: number;
  warning?: string;
  // Asked before a valid value is saved; false keeps the stored value.
  confirm?: (next: number) => Promise<boolean>;
}) {
  const { value, setValue, save, revert } = useSettingValue(settings, field);
  // A number typed and not saved yet (the field still has the focus) survives the page being
  // loaded again: it comes back in the field, which takes the focus again, to be saved as usual.
  const [draft, setDraft] = useKeptState(`settings.numberDraft.${field}`, null, isDraft, typing);
  const element = useRef<HTMLInputElement>(null);
  const restored = useRef(draft !== null);
  useEffect(() => {
    if (restored.current) element.current?.focus();
  }, []);
  const onBlur = (text: string) => {
    setDraft(null);
    const n = text.trim() === "" ? 0 : Number(text);
    if (!Number.isFinite(n) || n < min) void revert();
    else if (!confirm) void save(n);
    else void confirm(n).then((ok) => void (ok ? save(n) : revert()));
  };
  const warn = warnBelow !== undefined && (draft ?? (value as number)) < warnBelow;
  const input = (
    <input
      type="number"
      className="km-input"
      aria-label={ariaLabel}
      min={inputMin ?? min}
      ref={element}
      value={draft ?? (value as number)}
      disabled={disabled}
      data-setting={field}
      onChange={(e) => {
        const typed = e.target.value === "" ? 0 : Number(e.target.value);
        setDraft(typed);
        setValue(typed as Settings[NumberKey]);
      }}
      onBlur={(e) => onBlur(e.target.value)}
      style={{
        ...controlStyle,
        ...(warnBelow !== undefined ? { width: "100%" } : {}),
        ...(disabled ? { opacity: 0.5 } : {}),
        ...(warn ? { borderColor: "var(--warning)" } : {}),
      }}
    />
  );
  if (warnBelow === undefined) return input;
  return (
    <div style={{ width: 280, display: "flex", flexDirection: "column", gap: 4 }}>
      {input}
      {warn && <span style={{ fontSize: 11.5, color: "var(--warning)" }}>{warning}</span>}
    </div>
  );
}
