import { useTranslation } from "react-i18next";
import type { Period } from "../lib/types";
import type { DateNav } from "../state/dateNav";

const PERIODS: Period[] = ["day", "week", "month"];

export function PeriodTabs({ nav }: { nav: DateNav }) {
  const { t } = useTranslation();
  return (
    <div
      role="tablist"
      aria-label={t("app.period.ariaLabel")}
      style={{
        display: "inline-flex",
        background: "var(--surface-soft)",
        border: "1px solid var(--hairline)",
        borderRadius: "var(--r-pill)",
        padding: 3,
      }}
    >
      {PERIODS.map((p) => {
        const selected = nav.period === p;
        return (
          <button
            key={p}
            type="button"
            role="tab"
            aria-selected={selected}
            data-period={p}
            onClick={() => nav.setPeriod(p)}
            style={{
              border: "none",
              cursor: "pointer",
              fontFamily: "var(--font-body)",
              fontSize: 13,
              fontWeight: 600,
              padding: "6px 16px",
              borderRadius: "var(--r-pill)",
              background: selected ? "var(--primary)" : "transparent",
              color: selected ? "var(--on-primary)" : "var(--muted)",
            }}
          >
            {t(`app.period.${p}`)}
          </button>
        );
      })}
    </div>
  );
}
