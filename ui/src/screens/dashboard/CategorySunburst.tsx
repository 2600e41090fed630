import { useTranslation } from "react-i18next";
import { Cell, Pie, PieChart, ResponsiveContainer, Tooltip } from "recharts";
import { formatDuration } from "../../lib/dates";
import type { KeySeconds } from "../../lib/types";
import { leafRing, topLevelRing } from "./dashboardLogic";

const RING_BOX = { width: 210, height: 210 };

export function CategorySunburst({ cats }: { cats: KeySeconds[] }) {
  const { t } = useTranslation();
  const total = cats.reduce((sum, c) => sum + c.seconds, 0);
  if (total === 0) {
    return (
      <div style={{ color: "var(--muted)", padding: 20, fontSize: 13 }}>
        {t("dashboard.emptyPeriod")}
      </div>
    );
  }
  const inner = topLevelRing(cats);
  const outer = leafRing(cats);
  return (
    <div style={{ display: "flex", gap: 20, alignItems: "center" }}>
      <div style={{ ...RING_BOX, flexShrink: 0, position: "relative" }}>
        {/* The box is fixed, so the chart starts at its size instead of measuring it first. */}
        <ResponsiveContainer width="100%" height="100%" initialDimension={RING_BOX}>
          <PieChart>
            <Pie
              data={inner}
              dataKey="seconds"
              nameKey="name"
              innerRadius={49}
              outerRadius={73}
              isAnimationActive={false}
            >
              {inner.map((s) => (
                <Cell key={s.name} fill={s.color} />
              ))}
            </Pie>
            <Pie
              data={outer}
              dataKey="seconds"
              nameKey="name"
              innerRadius={76}
              outerRadius={105}
              isAnimationActive={false}
            >
              {outer.map((s) => (
                <Cell key={s.name} fill={s.color} />
              ))}
            </Pie>
            <Tooltip formatter={(v) => formatDuration(Number(v))} />
          </PieChart>
        </ResponsiveContainer>
        <div
          style={{
            position: "absolute",
            inset: 0,
            display: "flex",
            flexDirection: "column",
            alignItems: "center",
            justifyContent: "center",
            pointerEvents: "none",
          }}
        >
          <span
            style={{
              fontFamily: "var(--font-display)",
              fontSize: 26,
              fontWeight: 600,
              color: "var(--ink)",
            }}
          >
            {formatDuration(total)}
          </span>
          <span style={{ fontSize: 11, color: "var(--muted-soft)" }}>
            {t("dashboard.sunburstTotal")}
          </span>
        </div>
      </div>
      <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", gap: 12 }}>
        {inner.map((g) => (
          <div key={g.name} className="km-row-8">
            <span
              style={{
                width: 8,
                height: 8,
                borderRadius: "50%",
                background: g.color,
                flexShrink: 0,
              }}
            />
            <span
              title={g.name}
              style={{
                flex: 1,
                fontSize: 12,
                color: "var(--body)",
                whiteSpace: "nowrap",
                overflow: "hidden",
                textOverflow: "ellipsis",
              }}
            >
              {g.name}
            </span>
            <span
              style={{
                fontFamily: "var(--font-mono)",
                fontSize: 12,
                fontWeight: 500,
                color: "var(--ink)",
              }}
            >
              {Math.round((g.seconds / total) * 100)}%
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}
