// The strip is one canvas; pointing at it names the piece under the pointer.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import i18n from "../../i18n";
import type { TimelineItem } from "../../lib/types";
import { ActivityStrip, pieceAt, stripBlocks } from "./ActivityStrip";

afterEach(cleanup);
beforeAll(() => i18n.changeLanguage("en"));

const event = (start: number, end: number, app: string, color: string | null, title = app): TimelineItem =>
  ({ kind: "event", start, end, duration: end - start, app, title, color, category: null }) as TimelineItem;

describe("pieceAt", () => {
  // 0..1000 s: a long block, a one-second block and away time over the long block's end.
  const blocks = stripBlocks([event(0, 600, "code", "#111"), event(800, 801, "tiny", "#222"), event(990, 1000, "end", "#333")], 1000);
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

describe("ActivityStrip", () => {
  it("names the piece under the pointer until the pointer leaves the strip", () => {
    const items = [event(1000, 1600, "code", "#3b82f6", "main.cpp"), event(1600, 2000, "slack", "#ec4899", "general")];
    const { container } = render(<ActivityStrip items={items} afk={[{ start: 1800, end: 2000 }]} />);
    const canvas = container.querySelector("canvas") as HTMLCanvasElement;
    expect(canvas.dataset.blocks).toBe("2");
    expect(canvas.dataset.bands).toBe("1");
    canvas.getBoundingClientRect = () => ({ left: 100, width: 1000, top: 0, height: 28, right: 1100, bottom: 28 }) as DOMRect;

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
