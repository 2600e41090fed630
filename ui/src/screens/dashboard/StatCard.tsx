import type { LucideIcon } from "lucide-react";
import { panelStyle } from "./panel";

export interface StatCardProps {
  label: string;
  value: string;
  sub: string;
  icon: LucideIcon;
  iconColor: string;
  // A value that is a name of any length (a category path): the card asks for more room.
  wide?: boolean;
}

export function StatCard({ label, value, sub, icon: Icon, iconColor, wide }: StatCardProps) {
  return (
    <div
      style={{
        ...panelStyle,
        display: "flex",
        flexDirection: "column",
        gap: 10,
        minWidth: 0,
        flex: wide ? "2 1 320px" : "1 1 150px",
      }}
      data-stat={label}
    >
      <div className="km-row-8">
        <span
          style={{
            width: 30,
            height: 30,
            borderRadius: "var(--r-md)",
            background: "var(--surface-card)",
            display: "inline-flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          <Icon size={16} strokeWidth={2} color={iconColor} aria-hidden="true" />
        </span>
        <span style={{ fontSize: 13, fontWeight: 500, color: "var(--muted)" }}>{label}</span>
      </div>
      <div
        className="km-stat-value"
        title={value}
        style={{
          fontFamily: "var(--font-display)",
          fontSize: 28,
          fontWeight: 600,
          letterSpacing: "-1px",
          color: "var(--ink)",
          whiteSpace: "nowrap",
          overflow: "hidden",
          textOverflow: "ellipsis",
        }}
      >
        {value}
      </div>
      <div style={{ fontSize: 12, color: "var(--muted-soft)" }}>{sub}</div>
    </div>
  );
}
