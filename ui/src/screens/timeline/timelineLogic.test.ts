import { describe, expect, it } from "vitest";
import type { ScreenshotItem, TimelineItem } from "../../lib/types";
import {
  buildEntries,
  composeNoteText,
  extractTags,
  filterChoices,
  filterEntries,
  parseLocalInputValue,
  ruleIdentity,
  screenshotGroup,
  shotRows,
  stripTicks,
  timerShown,
  toLocalInputValue,
  visibleItems,
  type EntryKind,
} from "./timelineLogic";

describe("note tags", () => {
  it.each([
    ["Fixed login #db #ui #db #42 a#b", "Fixed login #42 a#b", ["db", "ui"]],
    ["meeting #42 #plan", "meeting #42", ["plan"]],
    ["#start of text", "of text", ["start"]],
    ["path #/usr and ## and #", "path #/usr and ## and #", []],
    ["日本語 #設計 メモ", "日本語 メモ", ["設計"]],
    ["#A #a", "", ["A", "a"]],
    ["  spaced\t\tout  #x  ", "spaced out", ["x"]],
    ["a #b#c", "a #c", ["b"]],
  ])("%s", (text, body, tags) => {
    expect(extractTags(text)).toEqual({ body, tags });
  });

  it("composes the editor text back from body and tags", () => {
    expect(composeNoteText("meeting #42", ["plan"])).toBe("meeting #42 #plan");
    expect(composeNoteText("alone", [])).toBe("alone");
    expect(composeNoteText("alone", null)).toBe("alone");
    expect(extractTags(composeNoteText("meeting #42", ["plan", "x"]))).toEqual({
      body: "meeting #42",
      tags: ["plan", "x"],
    });
  });
});

describe("local date-time fields", () => {
  // Page tests run in New York time: 2024-03-10 02:30 does not exist, 2024-11-03 01:30 exists twice.
  it("round-trip local times, also on daylight-saving days", () => {
    for (const s of [
      Date.UTC(2025, 2, 7, 14, 5) / 1000,
      Date.UTC(2024, 2, 10, 7, 59, 59) / 1000,
      Date.UTC(2024, 2, 10, 8, 0) / 1000,
    ]) {
      expect(parseLocalInputValue(toLocalInputValue(s))).toBe(s);
    }
    expect(toLocalInputValue(Date.UTC(2025, 2, 7, 14, 5) / 1000)).toBe("2025-03-07T09:05:00");
    expect(toLocalInputValue(Date.UTC(2024, 2, 10, 7, 0) / 1000)).toBe("2024-03-10T03:00:00");
    expect(parseLocalInputValue("2024-03-10T01:59")).toBe(Date.UTC(2024, 2, 10, 6, 59) / 1000);
  });

  it.each([[""], ["not a date"], ["2024-13-45T99:99"]])("reads %j as nothing", (text) => {
    expect(parseLocalInputValue(text)).toBeNull();
  });
});

const shot = (
  id: number,
  at: number,
  scope: ScreenshotItem["scope"] = "all_monitors",
): ScreenshotItem => ({
  id,
  captured_at: at,
  src: `/s/${id}.webp`,
  scope,
  monitor: id,
  app: null,
  title: null,
  analysis: null,
});

describe("screenshots", () => {
  it("groups an all-monitors capture and shows it as one row", () => {
    const shots = [
      shot(1, 1000),
      shot(2, 1000),
      shot(3, 1000),
      shot(4, 2000, "active_window"),
      shot(5, 2000, "active_window"),
    ];
    expect(shotRows(shots).map((s) => s.id)).toEqual([1, 4]);
    expect(screenshotGroup(shots[1], shots).map((s) => s.id)).toEqual([1, 2, 3]);
    expect(screenshotGroup(shots[4], shots).map((s) => s.id)).toEqual([5]);
  });
});

const event = (
  start: number,
  duration: number,
  app = "Code",
  category: string[] | null = ["Work"],
): TimelineItem => ({
  kind: "event",
  start,
  end: start + duration,
  duration,
  app,
  title: "t",
  category,
  color: null,
  body: null,
  id: null,
  tags: null,
});
const note = (start: number): TimelineItem => ({
  ...event(start, 0),
  kind: "note",
  end: null,
  duration: null,
  app: null,
  category: null,
  body: "n",
  id: 1,
  tags: [],
});

describe("the merged list", () => {
  it("hides short events but never notes, and sorts stably by time", () => {
    const items = visibleItems([event(100, 59), note(100), event(200, 60)], 60);
    expect(items.map((i) => i.kind)).toEqual(["note", "event"]);
    const entries = buildEntries(
      items,
      [shot(9, 200_000, "active_window")],
      [{ id: 1, start: 50, end: null, tag: "", note: null, created_at: 50 }],
      [{ start: 200, end: 300 }],
    );
    expect(entries.map((e) => [e.kind, e.t])).toEqual([
      ["timer", 50],
      ["item", 100],
      ["item", 200],
      ["shot", 200],
      ["afk", 200],
    ]);
  });

  it("filters by kind, and by app and category for events only", () => {
    const entries = buildEntries(
      [event(1, 60, "Code", ["Work", "Dev"]), event(2, 60, "Mail", null), note(3)],
      [],
      [],
      [{ start: 4, end: 5 }],
    );
    const all = new Set<EntryKind>(["event", "note", "shot", "timer", "afk"]);
    const kinds = (list: typeof entries) =>
      list.map((e) => (e.kind === "item" ? (e.item.app ?? "note") : e.kind));
    expect(kinds(filterEntries(entries, all, "Code", ""))).toEqual(["Code", "note", "afk"]);
    expect(kinds(filterEntries(entries, all, "", "Work/Dev"))).toEqual(["Code", "note", "afk"]);
    expect(kinds(filterEntries(entries, all, "Nothing", ""))).toEqual(["note", "afk"]);
    expect(kinds(filterEntries(entries, new Set<EntryKind>(["note"]), "", ""))).toEqual(["note"]);
  });

  it("shows a timer that began the day before from the start of day", () => {
    const dayStart = 1000;
    expect(
      timerShown(
        { id: 1, start: 400, end: 1600, tag: "", note: null, created_at: 0 },
        dayStart,
        5000,
        9999,
      ),
    ).toEqual({
      shownStart: 1000,
      seconds: 600,
      running: false,
    });
    expect(
      timerShown(
        { id: 1, start: 1200, end: null, tag: "", note: null, created_at: 0 },
        dayStart,
        5000,
        1500,
      ),
    ).toMatchObject({
      seconds: 300,
      running: true,
    });
  });
});

describe("exclusion rules", () => {
  it("count a missing ignore_case as true", () => {
    expect(ruleIdentity({ field: "app", match_type: "contains", value: "X" })).toBe(
      ruleIdentity({ field: "app", match_type: "contains", value: "X", ignore_case: true }),
    );
    expect(
      ruleIdentity({ field: "app", match_type: "contains", value: "X", ignore_case: false }),
    ).not.toBe(ruleIdentity({ field: "app", match_type: "contains", value: "X" }));
  });
});

describe("filter choices", () => {
  it.each([
    [["code", "slack"], "", ["code", "slack"]],
    [["code", "slack"], "slack", ["code", "slack"]],
    // Kept from a day that had the app: still offered, in order, so the select shows it.
    [["code", "slack"], "firefox", ["code", "firefox", "slack"]],
    [[], "Work/Dev", ["Work/Dev"]],
  ])("%j with %s applied", (options, applied, choices) => {
    expect(filterChoices(options, applied)).toEqual(choices);
  });
});

describe("the strip's time labels", () => {
  // Local times of the test's zone: a minute's start plus seconds.
  const at = (h: number, m: number, s = 0) => new Date(2024, 5, 10, h, m, s).getTime() / 1000;
  it.each([
    ["a whole day", at(4, 0), 24 * 3600, ["04:00", "10:00", "16:00", "22:00", "04:00"]],
    ["two minutes", at(2, 11), 120, ["02:11", "02:12", "02:13"]],
    ["two minutes from mid-minute", at(2, 11, 40), 120, ["02:11", "02:12", "02:13"]],
    ["thirty seconds", at(2, 11, 10), 30, ["02:11"]],
    ["thirty seconds over a minute's turn", at(2, 11, 50), 30, ["02:11", "02:12"]],
  ])("over %s name each minute once", (_name, from, span, labels) => {
    const ticks = stripTicks(from, span);
    expect(ticks.map((t) => t.label)).toEqual(labels);
    expect(ticks[0].fraction).toBe(0);
  });
});
