// The time of the automatic daily report, switched on or off.
import { useTranslation } from "react-i18next";
import { ToggleSwitch } from "../../../components/ToggleSwitch";
import { SettingsRow, SettingsSection, controlStyle } from "../SettingsSection";

export function ScheduleRow({
  schedEnabled,
  schedTime,
  onToggleSchedule,
  onChangeSchedTime,
}: {
  schedEnabled: boolean | null;
  schedTime: string;
  onToggleSchedule: (on: boolean) => void;
  onChangeSchedTime: (time: string) => void;
}) {
  const { t } = useTranslation();
  const on = schedEnabled === true;
  return (
    <SettingsSection
      title={t("settings.llm.scheduleSection.title")}
      sub={t("settings.llm.scheduleSection.sub")}
    >
      <SettingsRow
        title={t("settings.llm.scheduleRow.title")}
        desc={t("settings.llm.scheduleRow.desc")}
      >
        <div
          style={{
            width: 280,
            display: "flex",
            gap: 12,
            justifyContent: "space-between",
            alignItems: "center",
          }}
        >
          <input
            type="time"
            className="km-input"
            aria-label={t("settings.llm.scheduleRow.timeAriaLabel")}
            style={{
              ...controlStyle,
              width: "auto",
              flex: 1,
              opacity: on ? 1 : 0.5,
              fontFamily: "var(--font-mono)",
            }}
            disabled={!on}
            value={schedTime}
            onChange={(e) => onChangeSchedTime(e.target.value)}
          />
          <ToggleSwitch
            checked={on}
            disabled={schedEnabled === null}
            label={t("settings.llm.scheduleRow.toggleLabel")}
            onChange={onToggleSchedule}
          />
        </div>
      </SettingsRow>
    </SettingsSection>
  );
}
