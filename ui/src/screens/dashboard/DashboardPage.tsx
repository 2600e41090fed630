import { Activity, CalendarDays, Clock, Folder, Gauge, Layers } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useTranslation } from "react-i18next";
import { Card } from "../../components/Card";
import { Spinner } from "../../components/Spinner";
import { formatDuration } from "../../lib/dates";
import { errorText, failureText, parseCommandError, type CommandError } from "../../lib/errors";
import { ipcClient } from "../../lib/ipcClient";
import type { Analytics, Period, Scope } from "../../lib/types";
import { useDateNav } from "../../state/dateNav";
import { useTodayDataRefresh } from "../../state/todayDataRefresh";
import { showToast } from "../../state/toastStore";
import { CategorySunburst } from "./CategorySunburst";
import { CategoryTimeList } from "./CategoryTimeList";
import { deriveDashboard, scoreLabel, signedScore } from "./dashboardLogic";
import { PeriodChart } from "./PeriodChart";
import { ScopeTabs } from "./ScopeTabs";
import { ScoreCard } from "./ScoreCard";
import { StatCard } from "./StatCard";
import { StopwatchCard } from "./StopwatchCard";
import { TopList } from "./TopList";

const LISTS = "repeat(auto-fit, minmax(min(280px, 100%), 1fr))";

// How often new activity refreshes a period that reaches today: counting a month holds the
// program's database (0.4 s to 2 s on a heavy record), while a few more seconds of today
// barely move its figures.
const REFRESH_GAP_MS: Record<Period, number> = { day: 0, week: 60_000, month: 300_000 };

export function DashboardPage() {
  const { t } = useTranslation();
  const { date, latestDate, period, isCurrentPeriod, setPeriod } = useDateNav();
  // The figures with the period they were asked for, so that a period change does not render
  // the previous answer under the new period before the spinner replaces it.
  const [shown, setShown] = useState<Shown | null>(null);
  const [error, setError] = useState<CommandError | null>(null);
  const [scope, setScope] = useState<Scope>("all");
  const [foreignDeviceCount, setForeignDeviceCount] = useState(0);
  const requestSeq = useRef(0);
  // The date may have moved before this screen rendered with it (as when the settings arrive),
  // so an answer is also checked against the date chosen last.
  const isLatest = useCallback(
    (seq: number, asked: string) => seq === requestSeq.current && asked === latestDate(),
    [latestDate],
  );

  useEffect(() => {
    let live = true;
    const toast = (reason: unknown) =>
      live && showToast(failureText(reason, t, "common.errors.loadFailed"), "error");
    ipcClient.getForeignDeviceCount().then((n) => live && setForeignDeviceCount(n), toast);
    ipcClient
      .getAnalyticsScope()
      .then((s) => live && setScope(s === "this_device" ? "this_device" : "all"), toast);
    return () => {
      live = false;
      setPeriod("day");
    };
    // Once per visit: a change of language (a new `t`) must neither ask again nor put the
    // period back to the day.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per visit, see above
  }, []);

  useEffect(() => {
    const seq = ++requestSeq.current;
    setShown(null);
    setError(null);
    ipcClient.getAnalytics(period, date, scope).then(
      // Rendered in the task that brings the answer: scheduled for later, the render waited
      // behind a frame of the spinner and other tasks (15-25 ms) before the figures could paint.
      (a) => isLatest(seq, date) && flushSync(() => setShown({ analytics: a, period, date })),
      (reason) => isLatest(seq, date) && setError(parseCommandError(reason)),
    );
  }, [period, date, scope, isLatest]);

  const refresh = useCallback(async () => {
    const seq = ++requestSeq.current;
    try {
      const a = await ipcClient.getAnalytics(period, date, scope);
      if (isLatest(seq, date)) {
        setShown({ analytics: a, period, date });
        setError(null);
      }
    } catch (reason) {
      if (isLatest(seq, date)) setError(parseCommandError(reason));
    }
  }, [period, date, scope, isLatest]);

  useTodayDataRefresh({
    isToday: isCurrentPeriod,
    onActivityChange: refresh,
    activityGapMs: REFRESH_GAP_MS[period],
  });

  const chooseScope = (s: Scope) => {
    setScope(s);
    ipcClient.setAnalyticsScope(s).catch(() => {});
  };

  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 24 }}>
      {foreignDeviceCount > 0 && (
        <ScopeTabs importedCount={foreignDeviceCount} value={scope} onChange={chooseScope} />
      )}
      <StopwatchCard />
      {error && (
        <div style={{ color: "var(--error)", fontSize: 13 }} data-role="error">
          {errorText(error, t, "dashboard.errorFetch")}
        </div>
      )}
      {!shown && !error && <Spinner style={{ margin: "8px 0" }} />}
      {shown && <Figures {...shown} />}
    </div>
  );
}

interface Shown {
  analytics: Analytics;
  period: Period;
  date: string;
}

// Memoised: a date or period change re-renders the screen, and the figures on it are replaced
// by the spinner right after; rendering them once more before that only delays the request.
const Figures = memo(function Figures({ analytics: a, period, date }: Shown) {
  const { t, i18n } = useTranslation();
  const d = deriveDashboard(a, period);
  // What the figures show, for tests and benchmarks: an answer that comes before the spinner was
  // drawn updates the figures in place, so new elements do not always mean new figures.
  const shows = `${period}:${date}`;
  if (d.empty) {
    return (
      <div style={{ color: "var(--muted)" }} data-figures={shows}>
        {t(d.emptyText)}
      </div>
    );
  }
  return (
    <>
      {/* Rows that wrap and fill: a grid of equal columns left half a row empty at narrow
          widths while the top category's path was cut. */}
      <div style={{ display: "flex", flexWrap: "wrap", gap: 16 }} data-figures={shows}>
        <StatCard
          label={t("dashboard.statActiveTime")}
          value={formatDuration(a.total_active)}
          sub={t("dashboard.statActiveTimeSub", { pct: d.activePercent })}
          icon={Activity}
          iconColor="var(--success)"
        />
        <StatCard
          label={t("dashboard.statTotalTime")}
          value={formatDuration(a.total_span)}
          sub={t("dashboard.statTotalTimeSub", { idle: formatDuration(d.idleSeconds) })}
          icon={Clock}
          iconColor="var(--muted)"
        />
        <StatCard
          label={t("dashboard.statEvents")}
          value={String(a.event_count)}
          sub={t("dashboard.statEventsSub")}
          icon={Layers}
          iconColor="var(--brand-accent)"
        />
        <StatCard
          label={t("dashboard.statTopCategory")}
          value={d.topCategory?.key ?? "—"}
          sub={d.topCategory ? formatDuration(d.topCategory.seconds) : "—"}
          icon={Folder}
          iconColor="var(--badge-violet)"
          wide
        />
        <StatCard
          label={t("dashboard.statRecordDays")}
          value={t("dashboard.statRecordDaysValue", { days: a.record_days })}
          sub={t("dashboard.statRecordDaysSub")}
          icon={CalendarDays}
          iconColor="var(--badge-emerald)"
        />
        <StatCard
          label={t("dashboard.statScore")}
          value={signedScore(a.score, i18n.language)}
          sub={scoreLabel(a.score, t)}
          icon={Gauge}
          iconColor="var(--badge-violet)"
        />
      </div>
      <div style={{ display: "grid", gridTemplateColumns: LISTS, gap: 24, alignItems: "stretch" }}>
        <TopList kind="apps" rows={d.topApps} />
        <TopList kind="titles" rows={a.by_title} />
        <TopList kind="sites" rows={a.by_domain} />
        <TopList kind="timerTags" rows={a.by_timer_tag} />
        <Card title={t("dashboard.categoryTimeTitle")} sub={t("dashboard.categoryTimeSub")}>
          <CategoryTimeList cats={d.categoryRows} total={a.total_active} />
        </Card>
      </div>
      <div style={{ display: "grid", gridTemplateColumns: LISTS, gap: 24, alignItems: "stretch" }}>
        <Card title={t("dashboard.sunburstTitle")} sub={t("dashboard.sunburstSub")}>
          <div style={{ flex: 1, display: "flex", alignItems: "center" }}>
            <CategorySunburst cats={a.by_category} />
          </div>
        </Card>
        <Card title={t("dashboard.timelineTitle")} sub={t("dashboard.timelineSub")}>
          <div style={{ flex: 1, minHeight: 260 }}>
            <PeriodChart analytics={a} />
          </div>
        </Card>
        <ScoreCard
          score={a.score}
          populationSeconds={a.score_population_seconds}
          breakdown={a.score_breakdown}
        />
      </div>
    </>
  );
});
