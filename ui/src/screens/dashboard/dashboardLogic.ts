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

// With the decimal separator of the page's language, as the scale's end beside it is written
// ("/ +2,0" in German).
export function signedScore(score: number | null, language = "en"): string {
  if (score === null || score === undefined) return "—";
  return new Intl.NumberFormat(language, {
    minimumFractionDigits: 1,
    maximumFractionDigits: 1,
    signDisplay: "exceptZero",
    useGrouping: false,
  }).format(score);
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

// Steps of the time axis, in seconds: each a whole number of minutes or hours, so that every
// gridline's label is its exact value and no two read the same.
const TIME_STEPS = [60, 120, 300, 600, 900, 1200, 1800, 3600, 7200, 10800, 14400, 21600, 43200];
const TARGET_INTERVALS = 4;

// The gridlines of the time axis, from 0 to the first step at or above the highest bar.
export function timeAxisTicks(highest: number): number[] {
  const top = Math.max(highest, 1);
  let step = TIME_STEPS.find((s) => s * TARGET_INTERVALS >= top);
  if (step === undefined) {
    // Beyond half a day a step: whole days, 1, 2 or 5 times a power of ten.
    const days = top / TARGET_INTERVALS / 86400;
    const power = 10 ** Math.floor(Math.log10(days));
    step = ([1, 2, 5, 10].find((m) => m * power >= days) ?? 10) * power * 86400;
  }
  const ticks = [0];
  while (ticks[ticks.length - 1] < top) ticks.push(ticks.length * step);
  return ticks;
}

// A gridline's label: whole hours as "2h", anything else with its minutes ("30m", "1h 30m").
export function timeTickLabel(seconds: number): string {
  const minutes = Math.round(seconds / 60);
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (m === 0) return `${h}h`;
  return h === 0 ? `${m}m` : `${h}h ${m}m`;
}

// The height of the highest stacked bar of the chart, in seconds.
export function highestBar(a: Analytics): number {
  return Math.max(
    0,
    ...a.buckets.map((b) => b.by_category.reduce((sum, c) => sum + Math.max(c.seconds, 0), 0)),
  );
}
