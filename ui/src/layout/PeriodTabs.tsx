import { useTranslation } from "react-i18next";
import { PillTabs } from "../components/PillTabs";
import type { Period } from "../lib/types";
import type { DateNav } from "../state/dateNav";

const PERIODS: Period[] = ["day", "week", "month"];

export function PeriodTabs({ nav }: { nav: DateNav }) {
  const { t } = useTranslation();
  return (
    <PillTabs
      ariaLabel={t("app.period.ariaLabel")}
      tabs={PERIODS.map((p) => ({ value: p, label: t(`app.period.${p}`) }))}
      value={nav.period}
      onChange={nav.setPeriod}
      dataName="period"
    />
  );
}
