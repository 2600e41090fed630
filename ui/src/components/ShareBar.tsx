import { formatDuration } from "../lib/dates";

export interface ShareBarProps {
  name: string;
  seconds: number;
  color: string;
  pct: number;
  gap?: number;
}

export function ShareBar({ name, seconds, color, pct, gap = 6 }: ShareBarProps) {
  return (
    <div style={{ display: "flex", flexDirection: "column", gap }}>
      <div style={{ display: "flex", justifyContent: "space-between", fontSize: 13, gap: 8 }}>
        <span style={{ color: "var(--body)", display: "flex", alignItems: "center", minWidth: 0 }}>
          <span
            style={{
              width: 10,
              height: 10,
              borderRadius: 2,
              background: color,
              marginRight: 6,
              flexShrink: 0,
            }}
          />
          <span
            title={name}
            style={{ overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}
          >
            {name}
          </span>
        </span>
        <span style={{ color: "var(--muted)", whiteSpace: "nowrap" }}>
          {formatDuration(seconds)} ({pct}%)
        </span>
      </div>
      <div
        style={{
          height: 6,
          borderRadius: "var(--r-pill)",
          background: "var(--surface-strong)",
          overflow: "hidden",
        }}
      >
        <div
          style={{
            width: `${Math.max(0, Math.min(100, pct))}%`,
            height: "100%",
            background: color,
          }}
        />
      </div>
    </div>
  );
}
