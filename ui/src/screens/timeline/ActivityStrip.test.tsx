// The strip is one canvas; pointing at it names the piece under the pointer.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import i18n from "../../i18n";
import type { TimelineItem } from "../../lib/types";
import { ActivityStrip, blockRuns, pieceAt, stripBlocks } from "./ActivityStrip";

afterEach(cleanup);
beforeAll(() => i18n.changeLanguage("en"));

const event = (
  start: number,
  end: number,
  app: string,
  color: string | null,
  title = app,
): TimelineItem =>
  ({
    kind: "event",
    start,
    end,
    duration: end - start,
    app,
    title,
    color,
    category: null,
  }) as TimelineItem;

describe("pieceAt", () => {
  // 0..1000 s: a long block, a one-second block and away time over the long block's end.
  const blocks = stripBlocks(
    [
      event(0, 600, "code", "#111"),
      event(800, 801, "tiny", "#222"),
      event(990, 1000, "end", "#333"),
    ],
    1000,
  );
  const bands = [{ start: 500, end: 700 }];
  it.each([
    [0.1, "code"],
    [0.55, "away"], // the band lies over the block
    [0.65, "away"],
    [0.8015, "tiny"], // one second is drawn (and pointable) at the narrowest width
    [0.75, null],
    [0.995, "end"],
  ])("at %f finds %s", (x, expected) => {
    const piece = pieceAt(x, 0, 1000, blocks, bands);
    const name = piece?.band ? "away" : (piece?.block?.first.app ?? null);
    expect(name).toBe(expected);
  });
});

describe("blockRuns", () => {
  const runs = (events: TimelineItem[], columns: number) =>
    blockRuns(stripBlocks(events, 1000), 0, 1000, columns).map(
      (r) => `${r.first}-${r.last}:${r.color}`,
    );
  it.each([
    // Ten columns of 100 s: equal neighbours join, a gap stays empty.
    [
      [event(0, 300, "a", "#a"), event(300, 500, "b", "#a"), event(700, 1000, "c", "#c")],
      10,
      ["0-5:#a", "7-10:#c"],
    ],
    // The later block lies over the earlier one.
    [[event(0, 1000, "a", "#a"), event(400, 600, "b", "#b")], 10, ["0-4:#a", "4-6:#b", "6-10:#a"]],
    // Thousands of alternating blocks become at most one run per column.
    [
      Array.from({ length: 2000 }, (_, i) => event(i / 2, i / 2 + 0.4, "x", i % 2 ? "#a" : "#b")),
      100,
      null,
    ],
    // A block narrower than a column still takes one; no colour is the muted one.
    [
      [event(0, 1000, "a", "#a"), event(512, 513, "b", null)],
      100,
      ["0-51:#a", "51-52:var(--muted)", "52-100:#a"],
    ],
  ])("case %#", (events, columns, expected) => {
    const got = runs(events as TimelineItem[], columns as number);
    if (expected) expect(got).toEqual(expected);
    else expect(got.length).toBeLessThanOrEqual(columns as number);
  });
});

describe("ActivityStrip", () => {
  it("names the piece under the pointer until the pointer leaves the strip", () => {
    const items = [
      event(1000, 1600, "code", "#3b82f6", "main.cpp"),
      event(1600, 2000, "slack", "#ec4899", "general"),
    ];
    const { container } = render(
      <ActivityStrip items={items} afk={[{ start: 1800, end: 2000 }]} />,
    );
    const canvas = container.querySelector("canvas") as HTMLCanvasElement;
    expect(canvas.dataset.blocks).toBe("2");
    expect(canvas.dataset.bands).toBe("1");
    canvas.getBoundingClientRect = () =>
      ({ left: 100, width: 1000, top: 0, height: 28, right: 1100, bottom: 28 }) as DOMRect;

    fireEvent.mouseMove(canvas, { clientX: 100 + 250 });
    expect(screen.getByRole("tooltip").textContent).toContain("code");
    expect(screen.getByRole("tooltip").textContent).toContain("main.cpp");
    fireEvent.mouseMove(canvas, { clientX: 100 + 700 });
    expect(screen.getByRole("tooltip").textContent).toContain("slack");
    fireEvent.mouseMove(canvas, { clientX: 100 + 900 });
    expect(screen.getByRole("tooltip").textContent).toContain(i18n.t("timeline.afk"));

    fireEvent.mouseLeave(canvas.parentElement!.parentElement!);
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("draws nothing without window time", () => {
    const note = { kind: "note", start: 5, end: null, body: "x" } as TimelineItem;
    const { container } = render(<ActivityStrip items={[note]} afk={[{ start: 0, end: 10 }]} />);
    expect(container.innerHTML).toBe("");
  });
});
