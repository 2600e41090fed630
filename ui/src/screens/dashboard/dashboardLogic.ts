// The dashboard's pure rules: labels, derived figures and the rings of the category chart.
import { formatClock } from "../../lib/dates";
import { tList, type Translate, type TranslationKey } from "../../i18n";
import type { Analytics, KeySeconds, Period } from "../../lib/types";

export function scoreLabel(score: number | null, t: Translate): string {
  if (score === null || score === undefined) return t("dashboard.scoreLabelNone");
  if (score >= 1.5) return t("dashboard.scoreLabelFocused");
  if (score >= 0.5) return t("dashboard.scoreLabelProductive");
  if (score > -0.5) return t("dashboard.scoreLabelNeutral");
  if (score > -1.5) return t("dashboard.scoreLabelSlightlyWasteful");
  return t("dashboard.scoreLabelWasteful");
}

export function signedScore(score: number | null): string {
  if (score === null || score === undefined) return "—";
  return `${score > 0 ? "+" : ""}${score.toFixed(1)}`;
}

export function signedWeight(weight: number): string {
  return `${weight > 0 ? "+" : ""}${weight}`;
}

const JA_WEEKDAYS = ["日", "月", "火", "水", "木", "金", "土"];

export function bucketLabel(start: number, period: Period): string {
  const d = new Date(start * 1000);
  if (period === "day") return formatClock(start);
  if (period === "week") {
    const names = tList("dashboard.weekdays", JA_WEEKDAYS);
    return names[d.getDay()] ?? String(d.getDay());
  }
  return String(d.getDate());
}

export function formatElapsed(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${Math.floor(s / 3600)}:${pad(Math.floor((s % 3600) / 60))}:${pad(s % 60)}`;
}

// A bar's share of its divisor as a whole percent.
export function barPercent(seconds: number, divisor: number): number {
  return divisor > 0 ? Math.round((seconds / divisor) * 100) : 0;
}

export function deriveDashboard(a: Analytics, period: Period) {
  const emptyText: TranslationKey =
    period === "day" ? "dashboard.emptyDay" : "dashboard.emptyPeriod";
  return {
    empty: a.event_count === 0,
    activePercent: a.total_span > 0 ? Math.round((a.total_active / a.total_span) * 100) : 0,
    idleSeconds: Math.max(0, a.total_span - a.total_active),
    topCategory: a.by_category[0] ?? null,
    topApps: a.by_app.slice(0, 8).map((r) => ({ ...r, color: r.color ?? "var(--brand-accent)" })),
    categoryRows: a.by_category.map((r) => ({
      name: r.key,
      seconds: r.seconds,
      color: r.color ?? "var(--muted)",
    })),
    emptyText,
  };
}

export interface Slice {
  name: string;
  seconds: number;
  color: string;
}

const MUTED = "var(--muted)";
const segmentOf = (key: string) => key.split("/")[0];

// The inner ring: one slice per top-level category. The top-level category's own colour wins;
// otherwise the group takes the first coloured row.
export function topLevelRing(cats: KeySeconds[]): Slice[] {
  const groups = new Map<string, Slice>();
  for (const row of cats) {
    const name = segmentOf(row.key);
    const group = groups.get(name) ?? { name, seconds: 0, color: MUTED };
    group.seconds += row.seconds;
    if (row.color && (row.key === name || group.color === MUTED)) group.color = row.color;
    groups.set(name, group);
  }
  return [...groups.values()];
}

// The outer ring: every row, grouped under its top-level category in order of first appearance.
export function leafRing(cats: KeySeconds[]): Slice[] {
  const groups = new Map<string, Slice[]>();
  for (const row of cats) {
    const name = segmentOf(row.key);
    const list = groups.get(name) ?? [];
    list.push({ name: row.key, seconds: row.seconds, color: row.color ?? MUTED });
    groups.set(name, list);
  }
  return [...groups.values()].flat();
}

// One chart row per bucket, holding only the categories with time.
export function chartRows(a: Analytics): Record<string, string | number | null>[] {
  return a.buckets.map((b) => {
    const row: Record<string, string | number | null> = {
      label: bucketLabel(b.start, a.period),
      score: b.score,
    };
    for (const c of b.by_category) if (c.seconds > 0) row[`cat:${c.key}`] = c.seconds;
    return row;
  });
}
