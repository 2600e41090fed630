import { act, cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import "../i18n";
import {
  isKindList,
  isNoteDraft,
  isTimerEditOrNone,
  toggledKinds,
} from "../screens/timeline/timelineLogic";
import { installFakeHost, installViewKeeper, settle } from "../test/fakeHost";
import { DateNavProvider, restoredDateNav, useDateNav } from "./dateNav";
import { isString } from "./keptShape";
import {
  keepValue,
  keptValue,
  parseViewState,
  restoreViewState,
  useKeptState,
  useLastingState,
  viewState,
  viewStateText,
} from "./viewState";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function installKeeper(kept: unknown = null) {
  installFakeHost({ get_settings: () => ({ start_of_day: "04:00" }) });
  return installViewKeeper(kept);
}

describe("view state", () => {
  it.each([
    ["null", {}],
    ["[1, 2]", {}],
    ["not json", {}],
    [42, {}],
    ['{"timeline.noteText":"draft"}', { "timeline.noteText": "draft" }],
  ])("reads the program's answer %j as %j", (answer, state) => {
    expect(parseViewState(answer)).toEqual(state);
  });

  it("gives back only values the owner accepts", () => {
    const state = { a: "text", b: 3, c: ["event", "bogus"], d: ["note", "afk"] };
    expect(keptValue(state, "a", isString)).toBe("text");
    expect(keptValue(state, "b", isString)).toBeUndefined();
    expect(keptValue(state, "missing", isString)).toBeUndefined();
    expect(keptValue(state, "c", isKindList)).toBeUndefined();
    expect(keptValue(state, "d", isKindList)).toEqual(["note", "afk"]);
    expect(keptValue(state, "toString", isString)).toBeUndefined();
  });

  it.each([
    ["nothing kept", {}, { date: "2024-03-10", period: "day", following: true }],
    [
      "a chosen day and week",
      { dateNav: { date: "2024-02-20", period: "week", following: false } },
      { date: "2024-02-20", period: "week", following: false },
    ],
    [
      "today followed across a day boundary",
      { dateNav: { date: "2024-03-09", period: "month", following: true } },
      { date: "2024-03-10", period: "month", following: true },
    ],
    [
      "a date after today",
      { dateNav: { date: "2024-04-01", period: "day", following: false } },
      { date: "2024-03-10", period: "day", following: true },
    ],
    [
      "a period that does not exist",
      { dateNav: { date: "2024-02-20", period: "year", following: false } },
      { date: "2024-03-10", period: "day", following: true },
    ],
  ])("starts the navigation from %s", (_, state, expected) => {
    expect(restoredDateNav(state, "2024-03-10")).toEqual(expected);
  });

  it("accepts the timeline's kept editors and filters only in their own shape", () => {
    const session = { id: 3, start: 10, end: null, tag: "t", note: null, created_at: 9 };
    const date = "2024-03-10";
    expect(isTimerEditOrNone({ session, date })).toBe(true);
    expect(isTimerEditOrNone(null)).toBe(true);
    expect(isTimerEditOrNone({ session: { ...session, id: "3" }, date })).toBe(false);
    expect(isTimerEditOrNone({ session, date: "today" })).toBe(false);
    expect(isNoteDraft({ id: 1, text: "meeting #42", date })).toBe(true);
    expect(isNoteDraft({ id: 1.5, text: "x", date })).toBe(false);
    expect(isNoteDraft({ id: 1, text: "x" })).toBe(false);
    expect(toggledKinds(["event", "afk"], "note")).toEqual(["event", "note", "afk"]);
    expect(toggledKinds(["event", "afk"], "afk")).toEqual(["event"]);
  });

  it("hands over what the page shows and starts the next page from it", async () => {
    vi.useFakeTimers({ now: new Date(2024, 2, 10, 12, 0), toFake: ["setTimeout", "Date"] });
    const keeper = installKeeper();
    await restoreViewState();
    const wrapper = ({ children }: { children: ReactNode }) => (
      <DateNavProvider>{children}</DateNavProvider>
    );
    const first = renderHook(
      () => ({ nav: useDateNav(), note: useKeptState("timeline.noteText", "", isString) }),
      { wrapper },
    );
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    act(() => {
      first.result.current.nav.select("2024-02-20");
      first.result.current.nav.setPeriod("week");
      first.result.current.note[1]("half a");
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(300);
    });
    expect(keeper.last()).toEqual({
      dateNav: { date: "2024-02-20", period: "week", following: false },
      "timeline.noteText": "half a",
    });
    // Typing is handed over once it pauses, not at every key.
    const handedBefore = keeper.handed.length;
    act(() => first.result.current.note[1]("half a t"));
    act(() => first.result.current.note[1]("half a th"));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(300);
    });
    expect(keeper.handed.length).toBe(handedBefore + 1);

    // The page goes (its process ended); the program gives the next one what it was handed.
    const kept = keeper.last();
    first.unmount();
    installKeeper(kept);
    await restoreViewState();
    const second = renderHook(
      () => ({ nav: useDateNav(), note: useKeptState("timeline.noteText", "", isString) }),
      { wrapper },
    );
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(second.result.current.nav.date).toBe("2024-02-20");
    expect(second.result.current.nav.period).toBe("week");
    expect(second.result.current.note[0]).toBe("half a th");

    // A component that goes away takes its value with it: shown again, it starts fresh.
    second.unmount();
    expect(viewState()).toEqual({});
  });
});

// The program keeps at most this many bytes of the state's text in UTF-8.
const BOUND = 262_144;
// A value whose member `"k":"…"` takes exactly `bytes` bytes of the text, in `unit`s.
const filling = (key: string, bytes: number, unit = "x") =>
  unit.repeat((bytes - key.length - 5) / new TextEncoder().encode(unit).length);
let deep: unknown = "end";
for (let i = 0; i < 127; ++i) deep = [deep];

describe("the state handed to the program", () => {
  it.each([
    [
      "one huge value among small ones",
      { nav: { date: "2024-05-15" }, paste: "x".repeat(300_000), open: { id: 7, text: "typed" } },
      ["nav", "open"],
    ],
    [
      "several large values, counted in UTF-8 bytes: the largest in bytes goes",
      { wide: "é".repeat(70_000), long: "x".repeat(130_000), small: "s" },
      ["long", "small"],
    ],
    [
      "quotes, which the text writes with escapes",
      { quotes: '"'.repeat(140_000), small: "s" },
      ["small"],
    ],
    [
      "several values over the bound each: all of those go",
      { a: "x".repeat(BOUND), b: "y".repeat(BOUND + 1), small: "s" },
      ["small"],
    ],
    // `,"small":""` takes 11 bytes.
    [
      "a state exactly at the bound",
      { a: filling("a", BOUND - 13, "€"), small: "" },
      ["a", "small"],
    ],
    ["a state one byte over it", { a: filling("a", BOUND - 12), small: "" }, ["small"]],
    [
      "a value nested deeper than the program reads",
      { deep: [deep], shallow: deep, small: "s" },
      ["shallow", "small"],
    ],
  ])("leaves out what does not fit: %s", (_, state, kept) => {
    const text = viewStateText(state);
    expect(new TextEncoder().encode(text).length).toBeLessThanOrEqual(BOUND);
    expect(Object.keys(JSON.parse(text))).toEqual(kept);
    // What is kept is kept as it was.
    for (const key of kept) {
      expect(JSON.parse(text)[key]).toEqual(state[key as keyof typeof state]);
    }
  });

  it("keeps a text holding half a surrogate pair, with U+FFFD in its place", () => {
    const text = viewStateText({
      note: "ab\uD83Dc",
      list: ["\uDE00x", "😀"],
      ["key\uD800"]: { ["\uDC00"]: "y" },
    });
    expect(new TextDecoder().decode(new TextEncoder().encode(text))).toBe(text);
    expect(JSON.parse(text)).toEqual({
      note: "ab\uFFFDc",
      list: ["\uFFFDx", "😀"],
      ["key\uFFFD"]: { ["\uFFFD"]: "y" },
    });
  });

  it("hands over again what the program refused, and what changed after", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const keeper = installKeeper({ before: "paste" });
    await restoreViewState();
    keeper.refuse(true);
    keepValue("draft", "one");
    await vi.advanceTimersByTimeAsync(300);
    expect(keeper.last()).toEqual({ before: "paste" });

    // The window goes to the tray: the refused state is handed over again, and taken.
    keeper.refuse(false);
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    hidden.mockRestore();
    await vi.advanceTimersByTimeAsync(0);
    expect(keeper.last()).toEqual({ before: "paste", draft: "one" });

    // A long paste is left out of the state, the rest is kept; so is the state once it shrinks.
    keepValue("draft", "x".repeat(300_000));
    keepValue("editor", { id: 7, text: "typed" });
    await vi.advanceTimersByTimeAsync(300);
    expect(keeper.last()).toEqual({ before: "paste", editor: { id: 7, text: "typed" } });
    keepValue("draft", "two");
    await vi.advanceTimersByTimeAsync(300);
    expect(keeper.last()).toEqual({
      before: "paste",
      draft: "two",
      editor: { id: 7, text: "typed" },
    });
  });
});

describe("a state changed back", () => {
  it("is handed over while the hand-over of the change is unanswered", async () => {
    const keeper = installKeeper({ draft: "kept" });
    await restoreViewState();
    const hide = () => {
      const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
      document.dispatchEvent(new Event("visibilitychange"));
      hidden.mockRestore();
    };
    keepValue("draft", "typed");
    hide();
    // Back to what the program held before, before it answered the first hand-over.
    keepValue("draft", "kept");
    hide();
    await act(settle);
    expect(keeper.last()).toEqual({ draft: "kept" });
  });
});

describe("a lasting value", () => {
  it("keeps a lasting value across the component going and coming back, until turned down", () => {
    const typed = (text: string) => text !== "";
    const use = () => useLastingState("draft", "", isString, typed);
    const first = renderHook(use);
    act(() => first.result.current[1]("half a note"));
    first.unmount();
    const second = renderHook(use);
    expect(second.result.current[0]).toBe("half a note");
    act(() => second.result.current[1](""));
    second.unmount();
    expect(renderHook(use).result.current[0]).toBe("");
    expect(viewState()).toEqual({});
  });
});

describe("the page going", () => {
  it("hands over what waits when the page goes", async () => {
    const keeper = installKeeper();
    await restoreViewState();
    keepValue("draft", "last words");
    window.dispatchEvent(new Event("pagehide"));
    await act(settle);
    expect(keeper.handed).toEqual([{ draft: "last words" }]);
  });
});

// Runs first and second in this order: a hand-over the first leaves waiting must not reach the
// program after its test ended (the test's window may be gone by then).
describe("a test's hand-over", () => {
  it("waits when the test ends", () => {
    installKeeper();
    keepValue("draft", "unsent");
  });

  it("is gone in the next test", async () => {
    const keeper = installKeeper();
    await new Promise((resolve) => setTimeout(resolve, 400));
    expect(keeper.handed).toEqual([]);
    expect(viewState()).toEqual({});
  });
});
