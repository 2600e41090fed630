import { AppWindow, Globe, Timer, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { TranslationKey } from "../../i18n";
import { appIconFor } from "../../lib/appIcon";
import { formatDuration } from "../../lib/dates";
import type { KeySeconds } from "../../lib/types";
import { barPercent } from "./dashboardLogic";
import { panelStyle } from "./panel";

export type TopListKind = "apps" | "titles" | "sites" | "timerTags";

const KINDS: Record<
  TopListKind,
  {
    title: TranslationKey;
    sub: TranslationKey;
    empty: TranslationKey | null;
    icon: (key: string) => LucideIcon;
  }
> = {
  apps: {
    title: "dashboard.topAppsTitle",
    sub: "dashboard.topAppsSub",
    empty: null,
    icon: appIconFor,
  },
  titles: {
    title: "dashboard.topTitlesTitle",
    sub: "dashboard.topTitlesSub",
    empty: "dashboard.emptyPeriod",
    icon: () => AppWindow,
  },
  sites: {
    title: "dashboard.topSitesTitle",
    sub: "dashboard.topSitesSub",
    empty: "dashboard.emptyPeriod",
    icon: () => Globe,
  },
  timerTags: {
    title: "dashboard.timerTagsTitle",
    sub: "dashboard.timerTagsSub",
    empty: "dashboard.timerTagsEmpty",
    icon: () => Timer,
  },
};

export function TopList({ kind, rows }: { kind: TopListKind; rows: KeySeconds[] }) {
  const { t } = useTranslation();
  const spec = KINDS[kind];
  const shown = rows.slice(0, 8);
  // Apps are measured against the largest row, the others against the first.
  const divisor =
    shown.length === 0
      ? 1
      : kind === "apps"
        ? Math.max(...shown.map((r) => r.seconds))
        : shown[0].seconds;
  return (
    <div
      style={{ ...panelStyle, display: "flex", flexDirection: "column", gap: 16, height: "100%" }}
      data-list={kind}
    >
      <div
        style={{ display: "flex", justifyContent: "space-between", alignItems: "center", gap: 8 }}
      >
        <h3
          style={{
            margin: 0,
            fontFamily: "var(--font-display)",
            fontSize: 15,
            fontWeight: 600,
            color: "var(--ink)",
          }}
        >
          {t(spec.title)}
        </h3>
        <span style={{ fontSize: 12, color: "var(--muted-soft)" }}>{t(spec.sub)}</span>
      </div>
      {shown.length === 0 && spec.empty && (
        <div style={{ fontSize: 13, color: "var(--muted)" }}>{t(spec.empty)}</div>
      )}
      {shown.map((row) => {
        const Icon = spec.icon(row.key);
        return (
          <div
            key={row.key}
            style={{ display: "flex", alignItems: "center", gap: 12 }}
            data-row={row.key}
          >
            <span
              style={{
                width: 34,
                height: 34,
                flexShrink: 0,
                borderRadius: "var(--r-md)",
                background: "var(--surface-card)",
                color: "var(--body)",
                display: "inline-flex",
                alignItems: "center",
                justifyContent: "center",
              }}
            >
              <Icon size={18} strokeWidth={2} aria-hidden="true" />
            </span>
            <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", gap: 7 }}>
              <span
                style={{
                  fontSize: 13,
                  fontWeight: 500,
                  color: "var(--ink)",
                  whiteSpace: "nowrap",
                  overflow: "hidden",
                  textOverflow: "ellipsis",
                }}
              >
                {row.key}
              </span>
              <div
                style={{
                  height: 6,
                  borderRadius: "var(--r-pill)",
                  background: "var(--surface-strong)",
                  overflow: "hidden",
                }}
              >
                <div
                  style={{
                    width: `${barPercent(row.seconds, divisor)}%`,
                    height: "100%",
                    background: row.color ?? "var(--brand-accent)",
                  }}
                />
              </div>
            </div>
            <span style={{ fontFamily: "var(--font-mono)", fontSize: 13, color: "var(--body)" }}>
              {formatDuration(row.seconds)}
            </span>
          </div>
        );
      })}
    </div>
  );
}
