import { useState } from "react";
import { useTranslation } from "react-i18next";
import { formatClock, formatDuration } from "../../lib/dates";
import type { TimelineItem } from "../../lib/types";

interface Hover {
  left: number;
  bold: string;
  title?: string | null;
  start: number;
  end: number;
  seconds: number;
}

const BAND = "color-mix(in srgb, var(--muted) 24%, transparent)";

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

export function ActivityStrip({ items, afk }: { items: TimelineItem[]; afk: { start: number; end: number }[] }) {
  const { t } = useTranslation();
  const [hover, setHover] = useState<Hover | null>(null);
  const events = items.filter((i) => i.kind === "event" && i.end !== null);
  if (!events.length) return null;
  const from = events.reduce((m, e) => Math.min(m, e.start), Infinity);
  const to = events.reduce((m, e) => Math.max(m, e.end as number), -Infinity);
  const span = Math.max(1, to - from);
  const bands = afk
    .map((a) => ({ start: Math.max(a.start, from), end: Math.min(a.end, to) }))
    .filter((b) => b.end > b.start);
  const left = (s: number) => ((s - from) / span) * 100;
  const width = (s: number, e: number) => `${Math.max(((e - s) / span) * 100, 0.3)}%`;
  const ticks = [0, 0.25, 0.5, 0.75, 1];
  return (
    <div style={{ position: "relative", marginBottom: 16 }} aria-label={t("timeline.stripAriaLabel")} onMouseLeave={() => setHover(null)}>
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
        {stripBlocks(events, span).map((b, i) => (
          <div
            key={`e${i}`}
            onMouseEnter={() =>
              setHover({ left: left(b.start), bold: b.first.app || "—", title: b.first.title, start: b.start, end: b.end, seconds: b.seconds })
            }
            style={{
              position: "absolute",
              top: 0,
              bottom: 0,
              left: `${left(b.start)}%`,
              width: width(b.start, b.end),
              background: b.first.color ?? "var(--muted)",
            }}
          />
        ))}
        {bands.map((b, i) => (
          <div
            key={`a${i}`}
            onMouseEnter={() => setHover({ left: left(b.start), bold: t("timeline.afk"), start: b.start, end: b.end, seconds: b.end - b.start })}
            style={{ position: "absolute", top: 0, bottom: 0, left: `${left(b.start)}%`, width: width(b.start, b.end), background: BAND }}
          />
        ))}
      </div>
      <div style={{ position: "relative", height: 16, marginTop: 4, fontSize: 11, color: "var(--muted)", fontVariantNumeric: "tabular-nums" }}>
        {ticks.map((f, i) => (
          <span
            key={f}
            style={{
              position: "absolute",
              left: `${f * 100}%`,
              transform: i === 0 ? "none" : i === ticks.length - 1 ? "translateX(-100%)" : "translateX(-50%)",
            }}
          >
            {formatClock(from + span * f)}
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
            <span style={{ maxWidth: 260, overflow: "hidden", textOverflow: "ellipsis", color: "var(--muted)" }}>{hover.title}</span>
          )}
          <span style={{ color: "var(--muted)", fontVariantNumeric: "tabular-nums" }}>
            {formatClock(hover.start)}–{formatClock(hover.end)} · {formatDuration(hover.seconds)}
          </span>
        </div>
      )}
    </div>
  );
}
