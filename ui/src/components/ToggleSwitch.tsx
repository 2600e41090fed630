// A switch that keeps no state: it shows `checked` and reports the wanted state.
export interface ToggleSwitchProps {
  checked: boolean;
  onChange: (next: boolean) => void;
  disabled?: boolean;
  label: string;
  // The settings field the switch stands for, named on the element for the window tests.
  setting?: string;
}

export function ToggleSwitch({
  checked,
  onChange,
  disabled = false,
  label,
  setting,
}: ToggleSwitchProps) {
  return (
    <label className={disabled ? "km-switch km-switch--disabled" : "km-switch"}>
      <input
        type="checkbox"
        role="switch"
        className="km-switch__input"
        aria-label={label}
        data-setting={setting}
        checked={checked}
        disabled={disabled}
        // The wanted state is the other one of what the switch shows, not the box's own state:
        // an update that lands while the click is dispatched (an answer the page was waiting
        // for) draws the box again and resets it before a change would be seen, and the click
        // would be lost. A key press on the box is a click too.
        readOnly
        onClick={() => onChange(!checked)}
      />
      <span className="km-switch__track" aria-hidden="true" />
      <span className="km-switch__knob" aria-hidden="true" />
    </label>
  );
}
