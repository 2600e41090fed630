// A number field saved when it loses focus; a value below its minimum is never sent and the
// stored value comes back instead.
import type { Settings } from "../../lib/types";
import { controlStyle } from "./SettingsSection";
import { useSettingValue } from "./useSettingValue";

type NumberKey = { [K in keyof Settings]: Settings[K] extends number ? K : never }[keyof Settings];

export function NumberSetting({
  settings,
  field,
  min,
  ariaLabel,
  disabled,
  inputMin,
  warnBelow,
  warning,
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
}) {
  const { value, setValue, save, revert } = useSettingValue(settings, field);
  const onBlur = (text: string) => {
    const n = text.trim() === "" ? 0 : Number(text);
    if (!Number.isFinite(n) || n < min) void revert();
    else void save(n);
  };
  const warn = warnBelow !== undefined && (value as number) < warnBelow;
  const input = (
    <input
      type="number"
      className="km-input"
      aria-label={ariaLabel}
      min={inputMin ?? min}
      value={value as number}
      disabled={disabled}
      data-setting={field}
      onChange={(e) =>
        setValue((e.target.value === "" ? 0 : Number(e.target.value)) as Settings[NumberKey])
      }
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
