import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { formatClock, formatDuration } from "../../lib/dates";
import type { TimelineItem } from "../../lib/types";
import { stripTicks } from "./timelineLogic";

interface Hover {
  left: number;
  bold: string;
  title?: string | null;
  start: number;
  end: number;
  seconds: number;
}

// Away time is the muted colour at this opacity over the blocks.
const BAND_ALPHA = 0.24;
// The narrowest block, as a share of the strip, so a short event stays visible and pointable.
const MIN_WIDTH = 0.003;
// Neighbouring events of one colour closer than a 2000th of the span draw as one block, so a
// day of thousands of short events stays a few hundred elements; the block's hover names its
// first event and the time it covers.
export function stripBlocks(events: TimelineItem[], span: number) {
  const blocks: { first: TimelineItem; start: number; end: number; seconds: number }[] = [];
  const gap = span / 2000;
  for (const e of events) {
    const last = blocks[blocks.length - 1];
    if (last && last.first.color === e.color && e.start - last.end <= gap) {
      last.end = Math.max(last.end, e.end as number);
      last.seconds += e.duration ?? 0;
    } else {
      blocks.push({ first: e, start: e.start, end: e.end as number, seconds: e.duration ?? 0 });
    }
  }
  return blocks;
}

type Block = ReturnType<typeof stripBlocks>[number];
type Band = { start: number; end: number };

// The colour a CSS colour text stands for here, with custom properties resolved; canvas fills
// take no var().
function resolveColor(el: HTMLElement, text: string, cache: Map<string, string>): string {
  let color = cache.get(text);
  if (color === undefined) {
    el.style.color = "";
    el.style.color = text;
    color = getComputedStyle(el).color || text;
    cache.set(text, color);
  }
  return color;
}

// The last drawn (topmost) piece under the share `x` of the strip: away bands lie over blocks.
export function pieceAt(x: number, from: number, span: number, blocks: Block[], bands: Band[]) {
  const covers = (s: number, e: number) => {
    const left = (s - from) / span;
    return x >= left && x <= left + Math.max((e - s) / span, MIN_WIDTH);
  };
  for (let i = bands.length - 1; i >= 0; i--)
    if (covers(bands[i].start, bands[i].end)) return { band: bands[i] };
  for (let i = blocks.length - 1; i >= 0; i--)
    if (covers(blocks[i].start, blocks[i].end)) return { block: blocks[i] };
  return null;
}

// The block colour of each device pixel column (`columns` wide), the later block over the
// earlier, as runs of equal columns. A block takes the columns whose centres it covers, at
// least its first one.
export function blockRuns(blocks: Block[], from: number, span: number, columns: number) {
  const names: string[] = [];
  const index = new Map<string, number>();
  const painted = new Uint32Array(columns);
  for (const b of blocks) {
    const color = b.first.color ?? "var(--muted)";
    let id = index.get(color);
    if (id === undefined) {
      id = names.push(color);
      index.set(color, id);
    }
    const x0 = ((b.start - from) / span) * columns;
    const x1 = x0 + Math.max((b.end - b.start) / span, MIN_WIDTH) * columns;
    const first = Math.max(0, Math.min(columns - 1, Math.ceil(x0 - 0.5)));
    const last = Math.min(columns, Math.max(first + 1, Math.ceil(x1 - 0.5)));
    painted.fill(id, first, last);
  }
  const runs: { first: number; last: number; color: string }[] = [];
  for (let c = 0; c < columns;) {
    const id = painted[c];
    let end = c + 1;
    while (end < columns && painted[end] === id) end++;
    if (id) runs.push({ first: c, last: end, color: names[id - 1] });
    c = end;
  }
  return runs;
}

export function ActivityStrip({
  items,
  afk,
}: {
  items: TimelineItem[];
  afk: { start: number; end: number }[];
}) {
  const { t } = useTranslation();
  const [hover, setHover] = useState<Hover | null>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [width, setWidth] = useState(0);
  const strip = useMemo(() => {
    const events = items.filter((i) => i.kind === "event" && i.end !== null);
    if (!events.length) return null;
    const from = events.reduce((m, e) => Math.min(m, e.start), Infinity);
    const to = events.reduce((m, e) => Math.max(m, e.end as number), -Infinity);
    const span = Math.max(1, to - from);
    const bands = afk
      .map((a) => ({ start: Math.max(a.start, from), end: Math.min(a.end, to) }))
      .filter((b) => b.end > b.start);
    return { from, span, blocks: stripBlocks(events, span), bands };
  }, [items, afk]);

  // The canvas follows the strip's width.
  const shown = strip !== null;
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const measure = () => setWidth(canvas.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") {
      window.addEventListener("resize", measure);
      return () => window.removeEventListener("resize", measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(canvas);
    return () => observer.disconnect();
  }, [shown]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !strip || width <= 0) return;
    const height = canvas.clientHeight;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    const colors = new Map<string, string>();
    const x = (s: number) => ((s - strip.from) / strip.span) * width;
    const w = (s: number, e: number) => Math.max((e - s) / strip.span, MIN_WIDTH) * width;
    // Blocks are painted per device pixel column, the later block on top as before, and drawn
    // as one rectangle per run of equal columns: thousands of blocks become at most one fill
    // per column.
    const runs = blockRuns(strip.blocks, strip.from, strip.span, canvas.width);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    for (const run of runs) {
      ctx.fillStyle = resolveColor(canvas, run.color, colors);
      ctx.fillRect(run.first, 0, run.last - run.first, canvas.height);
    }
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.globalAlpha = BAND_ALPHA;
    ctx.fillStyle = resolveColor(canvas, "var(--muted)", colors);
    for (const b of strip.bands) ctx.fillRect(x(b.start), 0, w(b.start, b.end), height);
    ctx.globalAlpha = 1;
    canvas.style.color = "";
  }, [strip, width]);

  if (!strip) return null;
  const { from, span, blocks, bands } = strip;
  const left = (s: number) => ((s - from) / span) * 100;
  const ticks = stripTicks(from, span);
  const point = (clientX: number, canvas: HTMLCanvasElement) => {
    const box = canvas.getBoundingClientRect();
    if (box.width <= 0) return;
    const piece = pieceAt((clientX - box.left) / box.width, from, span, blocks, bands);
    // Between pieces the last hover stays, as it does until the pointer leaves the strip.
    if (piece?.band) {
      const b = piece.band;
      setHover({
        left: left(b.start),
        bold: t("timeline.afk"),
        start: b.start,
        end: b.end,
        seconds: b.end - b.start,
      });
    } else if (piece?.block) {
      const b = piece.block;
      setHover({
        left: left(b.start),
        bold: b.first.app || "—",
        title: b.first.title,
        start: b.start,
        end: b.end,
        seconds: b.seconds,
      });
    }
  };
  return (
    <div
      style={{ position: "relative", marginBottom: 16 }}
      aria-label={t("timeline.stripAriaLabel")}
      onMouseLeave={() => setHover(null)}
    >
      <div
        style={{
          position: "relative",
          height: 28,
          borderRadius: "var(--r-md)",
          border: "1px solid var(--hairline)",
          background: "var(--surface-soft)",
          overflow: "hidden",
        }}
      >
        <canvas
          ref={canvasRef}
          data-role="activity-strip"
          data-blocks={blocks.length}
          data-bands={bands.length}
          onMouseMove={(e) => point(e.clientX, e.currentTarget)}
          style={{ display: "block", width: "100%", height: "100%" }}
        />
      </div>
      <div
        style={{
          position: "relative",
          height: 16,
          marginTop: 4,
          fontSize: 11,
          color: "var(--muted)",
          fontVariantNumeric: "tabular-nums",
        }}
      >
        {ticks.map(({ fraction, label }) => (
          <span
            key={fraction}
            style={{
              position: "absolute",
              left: `${fraction * 100}%`,
              transform:
                fraction === 0 ? "none" : fraction === 1 ? "translateX(-100%)" : "translateX(-50%)",
            }}
          >
            {label}
          </span>
        ))}
      </div>
      {hover && (
        <div
          role="tooltip"
          style={{
            position: "absolute",
            top: 52,
            left: `${Math.min(96, Math.max(4, hover.left))}%`,
            transform: "translateX(-50%)",
            pointerEvents: "none",
            zIndex: 5,
            display: "flex",
            flexDirection: "column",
            gap: 2,
            maxWidth: 280,
            padding: "6px 10px",
            background: "var(--surface-card)",
            border: "1px solid var(--hairline)",
            borderRadius: "var(--r-md)",
            boxShadow: "0 4px 12px rgba(0, 0, 0, 0.12)",
            fontSize: 12,
            color: "var(--ink)",
            whiteSpace: "nowrap",
          }}
        >
          <strong>{hover.bold}</strong>
          {hover.title && (
            <span
              style={{
                maxWidth: 260,
                overflow: "hidden",
                textOverflow: "ellipsis",
                color: "var(--muted)",
              }}
            >
              {hover.title}
            </span>
          )}
          <span style={{ color: "var(--muted)", fontVariantNumeric: "tabular-nums" }}>
            {formatClock(hover.start)}–{formatClock(hover.end)} · {formatDuration(hover.seconds)}
          </span>
        </div>
      )}
    </div>
  );
}
