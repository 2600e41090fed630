import { useTranslation } from "react-i18next";
import {
  Bar,
  CartesianGrid,
  ComposedChart,
  Line,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from "recharts";
import { formatDuration } from "../../lib/dates";
import type { Analytics } from "../../lib/types";
import { chartRows, highestBar, timeAxisTicks, timeTickLabel } from "./dashboardLogic";

const TICK = { fontSize: 11 };

// The chart's last measured size: the next chart starts at it instead of rendering empty until its
// box is measured (a size that has changed since is corrected before the first paint).
let lastSize: { width: number; height: number } | undefined;
const rememberSize = (width: number, height: number) => {
  if (width > 0 && height > 0) lastSize = { width, height };
};

export function PeriodChart({ analytics }: { analytics: Analytics }) {
  const { t } = useTranslation();
  if (analytics.buckets.every((b) => b.by_category.length === 0)) {
    return <div style={{ color: "var(--muted)", padding: 20 }}>{t("dashboard.emptyPeriod")}</div>;
  }
  const scoreName = t("dashboard.scoreTooltip");
  const ticks = timeAxisTicks(highestBar(analytics));
  return (
    <ResponsiveContainer
      width="100%"
      height="100%"
      initialDimension={lastSize}
      onResize={rememberSize}
    >
      <ComposedChart data={chartRows(analytics)}>
        <CartesianGrid vertical={false} strokeDasharray="3 3" stroke="var(--hairline)" />
        <XAxis dataKey="label" tick={TICK} />
        <YAxis
          yAxisId="time"
          tick={TICK}
          domain={[0, ticks[ticks.length - 1]]}
          ticks={ticks}
          interval={0}
          tickFormatter={timeTickLabel}
        />
        <YAxis
          yAxisId="score"
          orientation="right"
          domain={[-2, 2]}
          ticks={[-2, -1, 0, 1, 2]}
          tick={TICK}
        />
        {analytics.by_category.map((c) => (
          <Bar
            key={c.key}
            yAxisId="time"
            stackId="cats"
            dataKey={`cat:${c.key}`}
            name={c.key}
            fill={c.color ?? "var(--muted)"}
            isAnimationActive={false}
          />
        ))}
        <Line
          yAxisId="score"
          type="monotone"
          dataKey="score"
          name={scoreName}
          stroke="var(--success)"
          dot
          connectNulls={false}
          isAnimationActive={false}
        />
        <Tooltip
          formatter={(v, name) => (name === scoreName ? String(v) : formatDuration(Number(v)))}
        />
      </ComposedChart>
    </ResponsiveContainer>
  );
}
