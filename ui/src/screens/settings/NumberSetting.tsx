// A number field saved when it loses focus. What the user types stays in the field until it is
// left; a value below the minimum, or text that is no number, is never sent: the stored value
// comes back, and a short line under the field says why, as it does when the program refuses
// a value.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Translate } from "../../i18n";
import { failureMessage, messageText } from "../../lib/errors";
import type { Settings } from "../../lib/types";
import { isString, orNull } from "../../state/keptShape";
import { useKeptState } from "../../state/viewState";
import { controlStyle } from "./SettingsSection";
import { useSettingValue } from "./useSettingValue";

type NumberKey = { [K in keyof Settings]: Settings[K] extends number ? K : never }[keyof Settings];

const isDraft = orNull(isString);
const typing = (draft: string | null) => draft !== null;

// The text of a field being left as a number; null when it is none. An empty field reads as 0.
// A field whose text the browser cannot read as a number (a lone minus sign, say) gives an
// empty value and marks its input as bad.
export function typedNumber(input: HTMLInputElement): number | null {
  if (input.validity.badInput) return null;
  const text = input.value.trim();
  const n = text === "" ? 0 : Number(text);
  return Number.isFinite(n) ? n : null;
}

// Why the program refused a number: the page's own words for a fraction, else its message.
function refusalText(sent: number, reason: unknown, t: Translate): string {
  if (!Number.isInteger(sent)) return t("settings.numberField.wholeNumber");
  return t("settings.saveRefused", { msg: messageText(failureMessage(reason), t) });
}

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
  const { t } = useTranslation();
  const { value, setValue, save, revert } = useSettingValue(settings, field);
  // The text typed and not saved yet (the field still has the focus) survives the page being
  // loaded again: it comes back in the field, which takes the focus again, to be saved as usual.
  const [draft, setDraft] = useKeptState(`settings.numberDraft.${field}`, null, isDraft, typing);
  // Why the last value left in the field was not kept.
  const [reason, setReason] = useState<string | null>(null);
  const element = useRef<HTMLInputElement>(null);
  const restored = useRef(draft !== null);
  useEffect(() => {
    if (restored.current) element.current?.focus();
  }, []);
  const store = (n: number) => {
    setValue(n as Settings[NumberKey]);
    void save(n as Settings[NumberKey], {
      refused: (why) => setReason(refusalText(n, why, t)),
    }).then((saved) => {
      if (saved) setReason(null);
    });
  };
  const onBlur = (input: HTMLInputElement) => {
    setDraft(null);
    const n = typedNumber(input);
    if (n === null || n < min) {
      setReason(
        n === null
          ? t("settings.numberField.notANumber")
          : t("settings.numberField.belowMin", { min }),
      );
      void revert();
    } else if (!confirm) store(n);
    else void confirm(n).then((ok) => void (ok ? store(n) : revert()));
  };
  const shown = draft ?? String(value);
  const warn = warnBelow !== undefined && Number(shown.trim() || 0) < warnBelow;
  const input = (
    <input
      type="number"
      className="km-input"
      aria-label={ariaLabel}
      min={inputMin ?? min}
      ref={element}
      value={shown}
      disabled={disabled}
      data-setting={field}
      onChange={(e) => {
        setReason(null);
        setDraft(e.target.value);
      }}
      onBlur={(e) => onBlur(e.target)}
      style={{
        ...controlStyle,
        width: "100%",
        ...(disabled ? { opacity: 0.5 } : {}),
        ...(warn ? { borderColor: "var(--warning)" } : {}),
        ...(reason ? { borderColor: "var(--error)" } : {}),
      }}
    />
  );
  // One shape whatever is shown under the field: a field rebuilt while it is typed in would lose
  // the focus.
  return (
    <div style={{ width: 280, display: "flex", flexDirection: "column", gap: 4 }}>
      {input}
      {warn && <span style={{ fontSize: 11.5, color: "var(--warning)" }}>{warning}</span>}
      {reason && (
        <span
          role="alert"
          data-role="number-refused"
          style={{ fontSize: 11.5, color: "var(--danger)" }}
        >
          {reason}
        </span>
      )}
    </div>
  );
}
