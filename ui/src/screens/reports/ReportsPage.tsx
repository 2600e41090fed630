import { Copy, Download } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { ShareBar } from "../../components/ShareBar";
import { Spinner } from "../../components/Spinner";
import { clipboard, dialog } from "../../host";
import { failureText, storedFailureText } from "../../lib/errors";
import { reportDateTitle } from "../../layout/headerInfo";
import { formatDuration } from "../../lib/dates";
import { ipcClient } from "../../lib/ipcClient";
import type { Dashboard, ReportGenerationError } from "../../lib/types";
import { useDateNav } from "../../state/dateNav";
import { useReport } from "../../state/report";
import { showToast } from "../../state/toastStore";
import { ErrorBoundary } from "../../components/ErrorBoundary";
import { ReportMarkdown } from "./ReportMarkdown";

export function newestReportDates(dates: string[]): string[] {
  return dates.slice(-60).reverse();
}

function ReportDateStrip({
  dates,
  date,
  select,
}: {
  dates: string[];
  date: string;
  select: (d: string) => void;
}) {
  const { t } = useTranslation();
  return (
    <div
      aria-label={t("reports.generatedDates")}
      data-role="date-strip"
      style={{
        display: "flex",
        gap: 6,
        alignItems: "flex-start",
        overflowX: "auto",
        height: 46,
        paddingTop: 4,
        marginBottom: 36,
      }}
    >
      {dates.slice(0, 20).map((d) => (
        <button
          key={d}
          type="button"
          onClick={() => select(d)}
          style={{
            fontSize: 12,
            padding: "4px 10px",
            borderRadius: "var(--r-pill)",
            border: "1px solid var(--hairline)",
            whiteSpace: "nowrap",
            cursor: "pointer",
            background: d === date ? "var(--primary-wash)" : "var(--surface-card)",
            color: d === date ? "var(--primary)" : "var(--body)",
          }}
        >
          {d}
        </button>
      ))}
    </div>
  );
}

function CategoryTotalsCard({
  rows,
  total,
}: {
  rows: { name: string; seconds: number; color: string }[];
  total: number;
}) {
  const { t } = useTranslation();
  return (
    <Card
      title={t("reports.categoryTotalTitle")}
      fullHeight={false}
      headerGap={12}
      style={{ minWidth: 0 }}
    >
      {rows.map((r) => (
        <div key={r.name} style={{ marginBottom: 8 }}>
          <ShareBar
            name={r.name}
            seconds={r.seconds}
            color={r.color}
            pct={total > 0 ? Math.round((r.seconds / total) * 100) : 0}
            gap={2}
          />
        </div>
      ))}
      <div
        style={{
          display: "flex",
          justifyContent: "space-between",
          fontSize: 13,
          fontWeight: 600,
          color: "var(--ink)",
          borderTop: "1px solid var(--hairline)",
          marginTop: 8,
          paddingTop: 8,
        }}
      >
        <span>{t("reports.categoryTotalLabel")}</span>
        <span>{formatDuration(total)}</span>
      </div>
    </Card>
  );
}

export function ReportsPage() {
  const { t } = useTranslation();
  const { date, select } = useDateNav();
  const { report, reportLoading, busy, runningDate, regenerate } = useReport();
  const [dashboard, setDashboard] = useState<Dashboard | null>(null);
  const [reportDates, setReportDates] = useState<string[]>([]);
  const [datesLoaded, setDatesLoaded] = useState(false);
  const [reportError, setReportError] = useState<ReportGenerationError | null>(null);
  const errorSeq = useRef(0);

  useEffect(() => {
    let live = true;
    setDashboard(null);
    ipcClient.getDashboard(date).then(
      (d) => live && setDashboard(d),
      (reason) => live && showToast(failureText(reason, t, "common.errors.loadFailed"), "error"),
    );
    return () => {
      live = false;
    };
  }, [date, t]);

  useEffect(() => {
    const seq = ++errorSeq.current;
    ipcClient.getReportError(date).then(
      (e) => seq === errorSeq.current && setReportError(e),
      () => {},
    );
  }, [date, report, busy]);

  useEffect(() => {
    let live = true;
    ipcClient
      .listReportDates()
      .then(
        (dates) => live && setReportDates(newestReportDates(dates)),
        () => {},
      )
      .finally(() => live && setDatesLoaded(true));
    return () => {
      live = false;
    };
  }, [report]);

  const copy = async () => {
    if (!report) return;
    try {
      await clipboard.writeText(report.markdown);
      showToast(t("reports.copyDone"), "success");
    } catch (reason) {
      showToast(failureText(reason, t, "reports.copyError"), "error");
    }
  };

  const save = async () => {
    if (!report) return;
    try {
      const path = await dialog.save({
        defaultPath: `kestrowmark-report-${date}.md`,
        filters: [{ name: "Markdown", extensions: ["md"] }],
      });
      if (!path) return;
      await ipcClient.exportReportMd(date, path);
      showToast(t("reports.saveDone"), "success");
    } catch (reason) {
      showToast(failureText(reason, t, "reports.saveError"), "error");
    }
  };

  const rows = (dashboard?.by_category ?? []).map((r) => ({
    name: r.key,
    seconds: r.seconds,
    color: r.color ?? "var(--muted)",
  }));
  const total = dashboard ? dashboard.total_active : rows.reduce((s, r) => s + r.seconds, 0);
  const showStrip = reportDates.length > 0 || !datesLoaded;
  return (
    <div className={rows.length ? "km-report-grid km-report-grid--split" : "km-report-grid"}>
      <Card title={reportDateTitle(date)} fullHeight={false} headerGap={12} style={{ minWidth: 0 }}>
        {showStrip && <ReportDateStrip dates={reportDates} date={date} select={select} />}
        {/* A day's last failure gives way while its retry runs. */}
        {reportError && !busy && (
          <div
            role="alert"
            data-role="report-failure"
            style={{
              display: "flex",
              alignItems: "center",
              justifyContent: "space-between",
              gap: 12,
              background: "var(--danger-wash)",
              color: "var(--danger)",
              border: "1px solid var(--danger)",
              borderRadius: "var(--r-md)",
              padding: "12px 14px",
              marginBottom: 12,
            }}
          >
            <span style={{ fontSize: 13 }}>{storedFailureText(reportError.message, t)}</span>
            <Button
              size="sm"
              variant="secondary"
              // One report at a time: not while another day's is written.
              disabled={runningDate !== null}
              onClick={regenerate}
              data-action="failure-regenerate"
            >
              {t("reports.regenerate")}
            </Button>
          </div>
        )}
        {reportLoading ? (
          <Spinner style={{ margin: "8px 0" }} />
        ) : report ? (
          <>
            <div style={{ display: "flex", gap: 8, marginBottom: 8 }}>
              <Button
                size="sm"
                variant="secondary"
                onClick={() => void copy()}
                data-action="copy-md"
              >
                <Copy size={14} aria-hidden="true" />
                {t("reports.copyMd")}
              </Button>
              <Button
                size="sm"
                variant="secondary"
                onClick={() => void save()}
                data-action="save-md"
              >
                <Download size={14} aria-hidden="true" />
                {t("reports.saveMd")}
              </Button>
            </div>
            <ErrorBoundary part="report" resetKey={report.markdown}>
              <ReportMarkdown markdown={report.markdown} />
            </ErrorBoundary>
          </>
        ) : (
          <div style={{ color: "var(--muted)", fontSize: 13 }}>{t("reports.emptyReport")}</div>
        )}
      </Card>
      {rows.length > 0 && <CategoryTotalsCard rows={rows} total={total} />}
    </div>
  );
}
