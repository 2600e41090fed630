import { useTranslation } from "react-i18next";
import { Button } from "../components/Button";
import type { DateNav } from "../state/dateNav";

export interface DateNavigatorProps {
  nav: DateNav;
  atLatest?: boolean;
  prevLabel?: string;
  nextLabel?: string;
}

export function DateNavigator({ nav, atLatest, prevLabel, nextLabel }: DateNavigatorProps) {
  const { t } = useTranslation();
  const latest = atLatest ?? nav.isToday;
  return (
    <div className="km-row-8">
      <Button
        size="sm"
        variant="ghost"
        aria-label={t("app.dateNav.prevAriaLabel")}
        onClick={nav.prev}
        data-nav="prev"
      >
        {"‹ "}
        {prevLabel ?? t("app.dateNav.prev")}
      </Button>
      <input
        type="date"
        className="km-input"
        value={nav.date}
        max={nav.maxDate}
        aria-label={t("app.dateNav.selectAriaLabel")}
        onChange={(e) => {
          if (e.target.value) nav.select(e.target.value);
        }}
        style={{
          color: "var(--ink)",
          fontWeight: 600,
          fontFamily: "var(--font-body)",
          fontSize: 13,
          textAlign: "center",
          minWidth: 130,
          padding: "5px 8px",
          background: "var(--canvas)",
          border: "1px solid var(--hairline)",
          borderRadius: "var(--r-md)",
        }}
      />
      <Button
        size="sm"
        variant="ghost"
        aria-label={t("app.dateNav.nextAriaLabel")}
        onClick={nav.next}
        disabled={latest}
        data-nav="next"
      >
        {nextLabel ?? t("app.dateNav.next")}
        {" ›"}
      </Button>
      <Button
        size="sm"
        variant="secondary"
        aria-label={t("app.dateNav.todayAriaLabel")}
        onClick={nav.today}
        disabled={latest}
        data-nav="today"
      >
        {t("app.dateNav.today")}
      </Button>
    </div>
  );
}
