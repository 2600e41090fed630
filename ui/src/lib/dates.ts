// Logical dates (YYYY-MM-DD), local times and durations. A logical day begins at the start of
// day (HH:MM): earlier local times belong to the previous calendar date.
import type { Translate } from "../i18n";
import type { Period } from "./types";

export const DEFAULT_START_OF_DAY = "04:00";
const DAY_MS = 86_400_000;

const pad = (n: number) => String(n).padStart(2, "0");

export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds || 0));
  if (s >= 3600) return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
  if (s >= 60) return `${Math.floor(s / 60)}m`;
  return `${s}s`;
}

export function formatClock(unixSeconds: number): string {
  const d = new Date(unixSeconds * 1000);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function toDateKey(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export const todayKey = () => toDateKey(new Date());

// Minutes since midnight of an HH:MM text; missing or non-numeric parts count as 0.
function startMinutes(startOfDay: string): { h: number; m: number } {
  const [hs, ms] = (startOfDay ?? "").split(":");
  const h = Number.parseInt(hs ?? "", 10);
  const m = Number.parseInt(ms ?? "", 10);
  return { h: Number.isFinite(h) ? h : 0, m: Number.isFinite(m) ? m : 0 };
}

export function logicalToday(now: Date, startOfDay: string): string {
  const { h, m } = startMinutes(startOfDay);
  if (now.getHours() * 60 + now.getMinutes() < h * 60 + m) {
    return toDateKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1));
  }
  return toDateKey(now);
}

function parseDate(date: string): [number, number, number] {
  const [y, m, d] = date.split("-").map((p) => Number.parseInt(p, 10));
  return [y, m, d];
}

export function addDays(date: string, days: number): string {
  const [y, m, d] = parseDate(date);
  return toDateKey(new Date(y, m - 1, d + days));
}

export function addMonths(date: string, months: number): string {
  const [y, m, d] = parseDate(date);
  const lastDay = new Date(y, m - 1 + months + 1, 0).getDate();
  return toDateKey(new Date(y, m - 1 + months, Math.min(d, lastDay)));
}

export function periodRange(date: string, period: Period): { start: string; end: string } {
  if (period === "week") {
    const [y, m, d] = parseDate(date);
    const weekday = new Date(y, m - 1, d).getDay(); // 0 = Sunday
    const start = addDays(date, -((weekday + 6) % 7));
    return { start, end: addDays(start, 6) };
  }
  if (period === "month") {
    const [y, m] = parseDate(date);
    return { start: toDateKey(new Date(y, m - 1, 1)), end: toDateKey(new Date(y, m, 0)) };
  }
  return { start: date, end: date };
}

function monthDay(date: string): string {
  const [, m, d] = parseDate(date);
  return `${m}/${d}`;
}

export function rangeLabel(
  period: Period,
  start: string,
  end: string,
  current: boolean,
  t: Translate,
): string {
  if (period === "week") {
    return `${monthDay(start)} – ${monthDay(end)}${current ? t("period.thisWeek") : ""}`;
  }
  if (period === "month") {
    const [y, m] = parseDate(start);
    return `${t("fmt.yearMonth", { y, m })}${current ? t("period.thisMonth") : ""}`;
  }
  return monthDay(start);
}

// Unix seconds of the local date at the start of day, or null for an incomplete date.
export function dayStartEpoch(date: string, startOfDay: string): number | null {
  const [y, m, d] = parseDate(date ?? "");
  if (!y || !m || !d) return null;
  const { h, m: min } = startMinutes(startOfDay);
  return Math.floor(new Date(y, m - 1, d, h, min).getTime() / 1000);
}

export function msUntilNextDayBoundary(now: Date, startOfDay: string): number {
  const next = dayStartEpoch(addDays(logicalToday(now, startOfDay), 1), startOfDay);
  if (next === null || !Number.isFinite(next)) return DAY_MS;
  const diff = next * 1000 - now.getTime();
  return diff > 0 ? diff : 1000;
}
