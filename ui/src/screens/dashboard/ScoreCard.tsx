import { Fragment } from "react";
import { useTranslation } from "react-i18next";
import { Card } from "../../components/Card";
import { formatDuration } from "../../lib/dates";
import type { ScoreRow } from "../../lib/types";
import { scoreLabel, signedScore, signedWeight } from "./dashboardLogic";

export function ScoreCard({
  score,
  populationSeconds,
  breakdown,
}: {
  score: number | null;
  populationSeconds: number;
  breakdown: ScoreRow[];
}) {
  const { t, i18n } = useTranslation();
  const weighted = breakdown.filter((r) => r.weight !== null).reduce((s, r) => s + r.seconds, 0);
  const scale = Math.max(1, ...breakdown.map((r) => r.seconds));
  const knob = score === null ? 50 : ((score + 2) / 4) * 100;
  return (
    <Card title={t("dashboard.scoreCardTitle")} sub={t("dashboard.scoreCardSub")}>
      <div style={{ display: "flex", flexDirection: "column", gap: 16 }} data-card="score">
        <div style={{ display: "flex", alignItems: "baseline", gap: 8 }}>
          <span
            style={{
              fontFamily: "var(--font-display)",
              fontSize: 34,
              fontWeight: 700,
              color: "var(--ink)",
            }}
            data-role="score"
          >
            {signedScore(score, i18n.language)}
          </span>
          <span style={{ fontSize: 14, color: "var(--muted-soft)" }}>
            {t("dashboard.scoreMax")}
          </span>
          <span style={{ fontSize: 13, color: "var(--muted)" }}>{scoreLabel(score, t)}</span>
        </div>
        <div
          style={{
            position: "relative",
            height: 10,
            borderRadius: "var(--r-pill)",
            background: "linear-gradient(90deg,var(--error),var(--surface-strong),var(--success))",
          }}
        >
          <span
            data-role="knob"
            style={{
              position: "absolute",
              top: -3,
              left: `${knob}%`,
              transform: "translateX(-50%)",
              width: 16,
              height: 16,
              borderRadius: "var(--r-pill)",
              background: "var(--canvas)",
              boxShadow: "0 0 0 2px var(--ink)",
            }}
          />
        </div>
        <div
          style={{
            display: "flex",
            justifyContent: "space-between",
            fontSize: 11,
            color: "var(--muted-soft)",
          }}
        >
          <span>{t("dashboard.gaugeMin")}</span>
          <span>{t("dashboard.gaugeNeutral")}</span>
          <span>{t("dashboard.gaugeMax")}</span>
        </div>
        <div style={{ fontSize: 11.5, color: "var(--muted)" }}>
          {t("dashboard.scoreNote", { duration: formatDuration(weighted || populationSeconds) })}
        </div>
        {/* One grid for all rows, so that the bars start and scale alike; the names take the
            room they need (up to what the bars leave) and show whole on hover when cut. */}
        <div
          data-role="score-breakdown"
          style={{
            display: "grid",
            gridTemplateColumns: "minmax(0, max-content) auto minmax(48px, 1fr) auto",
            alignItems: "center",
            columnGap: 8,
            rowGap: 8,
          }}
        >
          {breakdown.map((r) => {
            const dim = { opacity: r.weight === null ? 0.5 : 1 };
            return (
              <Fragment key={r.key}>
                <span
                  title={r.key}
                  style={{
                    ...dim,
                    fontSize: 12.5,
                    color: "var(--ink)",
                    whiteSpace: "nowrap",
                    overflow: "hidden",
                    textOverflow: "ellipsis",
                  }}
                >
                  {r.key}
                </span>
                <span style={{ ...dim, fontSize: 11, color: "var(--muted)" }}>
                  {r.weight === null ? t("dashboard.excluded") : signedWeight(r.weight)}
                </span>
                <div
                  style={{
                    ...dim,
                    height: 6,
                    borderRadius: "var(--r-pill)",
                    background: "var(--surface-strong)",
                    overflow: "hidden",
                  }}
                >
                  <div
                    style={{
                      width: `${Math.round((r.seconds / scale) * 100)}%`,
                      height: "100%",
                      background: r.color ?? "var(--muted)",
                    }}
                  />
                </div>
                <span style={{ ...dim, fontSize: 11, color: "var(--muted)", whiteSpace: "nowrap" }}>
                  {formatDuration(r.seconds)}
                </span>
              </Fragment>
            );
          })}
        </div>
      </div>
    </Card>
  );
}
