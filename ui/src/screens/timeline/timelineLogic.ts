// The timeline's pure rules: the strip's time ticks, note tags, the merged list and its filters, screenshot groups and
// the local date-time fields.
import { formatClock } from "../../lib/dates";
import type { ExcludeRule, ScreenshotItem, TimelineItem, TimerSession } from "../../lib/types";
import {
  isDateKey,
  isInteger,
  isNumber,
  isString,
  listOf,
  oneOf,
  orNull,
  shaped,
  type Guard,
} from "../../state/keptShape";

export type EntryKind = "event" | "note" | "shot" | "timer" | "afk";
export const ENTRY_KINDS: EntryKind[] = ["event", "note", "shot", "timer", "afk"];

export type TimelineEntry =
  | { kind: "item"; t: number; item: TimelineItem; index: number }
  | { kind: "shot"; t: number; shot: ScreenshotItem }
  | { kind: "timer"; t: number; session: TimerSession }
  | { kind: "afk"; t: number; afk: { start: number; end: number }; index: number };

const TAG = /(^|\s)#([^\s#/][^\s#]*)/g;

export function extractTags(text: string): { body: string; tags: string[] } {
  const tags: string[] = [];
  const stripped = text.replace(TAG, (match, lead: string, tag: string) => {
    if (/^\d+$/.test(tag)) return match;
    if (!tags.includes(tag)) tags.push(tag);
    return lead;
  });
  return { body: stripped.replace(/\s+/g, " ").trim(), tags };
}

export function composeNoteText(body: string, tags: string[] | null | undefined): string {
  return tags && tags.length ? `${body} ${tags.map((t) => `#${t}`).join(" ")}` : body;
}

export function screenshotGroup(shot: ScreenshotItem, shots: ScreenshotItem[]): ScreenshotItem[] {
  if (shot.scope !== "all_monitors") return [shot];
  return shots.filter((s) => s.captured_at === shot.captured_at);
}

const pad = (n: number) => String(n).padStart(2, "0");

export function toLocalInputValue(seconds: number): string {
  const d = new Date(seconds * 1000);
  return (
    `${String(d.getFullYear()).padStart(4, "0")}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}` +
    `T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
  );
}

export function parseLocalInputValue(text: string): number | null {
  if (!text) return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text);
  if (!m) return null;
  const [, y, mo, d, h, mi, s] = m.map(Number);
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || (s || 0) > 59) return null;
  const date = new Date(y, mo - 1, d, h, mi, s || 0);
  const ms = date.getTime();
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : null;
}

export function visibleItems(items: TimelineItem[], minEventDuration: number): TimelineItem[] {
  return items.filter((i) => i.kind === "note" || (i.duration ?? 0) >= minEventDuration);
}

// One row per capture time: an all-monitors capture is one row.
export function shotRows(shots: ScreenshotItem[]): ScreenshotItem[] {
  const seen = new Set<number>();
  return shots.filter((s) => !seen.has(s.captured_at) && (seen.add(s.captured_at), true));
}

const byCodeUnit = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function appOptions(items: TimelineItem[]): string[] {
  const apps = new Set(
    items.filter((i) => i.kind === "event" && i.app).map((i) => i.app as string),
  );
  return [...apps].sort(byCodeUnit);
}

export function categoryOptions(items: TimelineItem[]): string[] {
  const paths = new Set(
    items
      .filter((i) => i.kind === "event" && i.category)
      .map((i) => (i.category as string[]).join("/")),
  );
  return [...paths].sort(byCodeUnit);
}

// The choices of a filter select. A filter kept over a date change may name an app or category
// the new day lacks; it stays a choice, so the select shows the filter that is applied.
export function filterChoices(options: string[], applied: string): string[] {
  if (applied === "" || options.includes(applied)) return options;
  return [...options, applied].sort(byCodeUnit);
}

export function buildEntries(
  items: TimelineItem[],
  shots: ScreenshotItem[],
  timers: TimerSession[],
  afk: { start: number; end: number }[],
): TimelineEntry[] {
  const entries: TimelineEntry[] = [
    ...items.map((item, index) => ({ kind: "item" as const, t: item.start, item, index })),
    ...shotRows(shots).map((shot) => ({
      kind: "shot" as const,
      t: Math.floor(shot.captured_at / 1000),
      shot,
    })),
    ...timers.map((session) => ({ kind: "timer" as const, t: session.start, session })),
    ...afk.map((a, index) => ({ kind: "afk" as const, t: a.start, afk: a, index })),
  ];
  // Array.prototype.sort is stable: equal times keep the order above.
  return entries.sort((a, b) => a.t - b.t);
}

export function filterKind(e: TimelineEntry): EntryKind {
  if (e.kind === "item") return e.item.kind === "note" ? "note" : "event";
  return e.kind;
}

export function filterEntries(
  entries: TimelineEntry[],
  kinds: ReadonlySet<EntryKind>,
  appFilter: string,
  categoryFilter: string,
): TimelineEntry[] {
  return entries.filter((e) => {
    const kind = filterKind(e);
    if (!kinds.has(kind)) return false;
    if (kind === "event" && e.kind === "item") {
      if (appFilter && e.item.app !== appFilter) return false;
      if (categoryFilter && (e.item.category ?? []).join("/") !== categoryFilter) return false;
    }
    return true;
  });
}

// The part of a timer session inside the logical day.
export function timerShown(session: TimerSession, dayStart: number, dayEnd: number, now: number) {
  const end = session.end ?? now;
  const shownStart = Math.max(session.start, dayStart);
  const shownEnd = Math.min(end, dayEnd);
  return { shownStart, seconds: Math.max(0, shownEnd - shownStart), running: session.end === null };
}

export function ruleIdentity(rule: Partial<ExcludeRule>): string {
  return `${rule.field}|${rule.match_type}|${rule.value}|${rule.ignore_case === false ? "false" : "true"}`;
}

// What the screen accepts back from the view state kept while the page was gone.
export const isKindList: Guard<EntryKind[]> = listOf(oneOf(...ENTRY_KINDS));

// An editor kept while the page is let go names its record and the day it was opened on, so
// that the page that comes back finds the record again on whatever day it shows.
export interface NoteEdit {
  id: number;
  text: string;
  date: string;
}

export interface TimerEdit {
  session: TimerSession;
  date: string;
}

export const isNoteDraft: Guard<NoteEdit | null> = orNull(
  shaped<NoteEdit>({ id: isInteger, text: isString, date: isDateKey }),
);

const isTimerSession: Guard<TimerSession> = shaped<TimerSession>({
  id: isInteger,
  start: isNumber,
  end: orNull(isNumber),
  tag: isString,
  note: orNull(isString),
  created_at: isNumber,
});

export const isTimerEditOrNone: Guard<TimerEdit | null> = orNull(
  shaped<TimerEdit>({ session: isTimerSession, date: isDateKey }),
);

// Whether an event row names the program it was recorded for: a window that gives none (no
// process id) cannot be filed under a category or excluded by its program name.
export const hasProgramName = (item: TimelineItem): boolean => (item.app ?? "").trim() !== "";

// Toggling a kind keeps the list in the order of ENTRY_KINDS.
export function toggledKinds(kinds: readonly EntryKind[], kind: EntryKind): EntryKind[] {
  const on = new Set(kinds);
  if (on.has(kind)) on.delete(kind);
  else on.add(kind);
  return ENTRY_KINDS.filter((k) => on.has(k));
}

// The strip's time labels: at 0, 1/4, 1/2, 3/4 and 1 of the span, each the clock time there. A
// span of a few minutes would name a minute twice ("02:11 02:12 02:12"): a label that names the
// same minute as the one before it, or as the last, is left out.
export function stripTicks(from: number, span: number): { fraction: number; label: string }[] {
  const all = [0, 0.25, 0.5, 0.75, 1].map((fraction) => ({
    fraction,
    label: formatClock(from + span * fraction),
  }));
  const last = all[all.length - 1];
  const kept = [all[0]];
  for (const tick of all.slice(1, -1)) {
    if (tick.label !== kept[kept.length - 1].label && tick.label !== last.label) kept.push(tick);
  }
  if (last.label !== kept[kept.length - 1].label) kept.push(last);
  return kept;
}
