import { Sparkles } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../components/Button";
import { useDateNav } from "../state/dateNav";
import { useReport } from "../state/report";
import { askConfirm } from "../state/toastStore";
import { DateNavigator } from "./DateNavigator";
import { ExportCsvButton } from "./ExportCsvButton";
import { periodStepKeys, reportProgressText, runningElsewhereText } from "./headerInfo";
import { PeriodTabs } from "./PeriodTabs";

function ReportButton() {
  const { t } = useTranslation();
  const { busy, runningDate, report, generate, regenerate, cancel } = useReport();
  if (busy) {
    return (
      <Button size="sm" variant="secondary" onClick={cancel} data-action="cancel-report">
        {t("common.cancel")}
      </Button>
    );
  }
  const onClick = async () => {
    if (!report) {
      generate();
      return;
    }
    const ok = await askConfirm({
      title: t("app.report.regenerateConfirmTitle"),
      message: t("app.report.regenerateConfirmMsg"),
      tone: "warning",
    });
    if (ok) regenerate();
  };
  return (
    <Button
      size="sm"
      variant="primary"
      onClick={() => void onClick()}
      // One report at a time: while another day's is written, this one waits.
      disabled={runningDate !== null}
      data-action="generate-report"
    >
      <Sparkles size={16} strokeWidth={2} aria-hidden="true" />
      {t(report ? "app.report.regenerate" : "app.report.generate")}
    </Button>
  );
}

function ReportStatus() {
  const { busy, runningDate, progress, error } = useReport();
  const elsewhere = !busy && runningDate !== null;
  if (!busy && !elsewhere && !error) return null;
  return (
    <div className="km-col-8">
      {busy && (
        <div style={{ fontSize: 13, color: "var(--muted)" }}>{reportProgressText(progress)}</div>
      )}
      {elsewhere && (
        <div style={{ fontSize: 13, color: "var(--muted)" }} data-role="report-running-elsewhere">
          {runningElsewhereText(runningDate)}
        </div>
      )}
      {error && (
        <div style={{ fontSize: 13, color: "var(--error)" }} data-role="report-error">
          {error}
        </div>
      )}
    </div>
  );
}

export function HeaderControls({ path }: { path: string }) {
  const { t } = useTranslation();
  const nav = useDateNav();
  if (path.startsWith("/settings")) return null;
  const dashboard = path === "/";
  const steps = periodStepKeys(nav.period);
  return (
    <div className="km-col-8">
      <div style={{ display: "flex", alignItems: "center", gap: 12, flexWrap: "wrap" }}>
        {dashboard ? (
          <DateNavigator
            nav={nav}
            atLatest={nav.isCurrentPeriod}
            prevLabel={t(steps.prev)}
            nextLabel={t(steps.next)}
          />
        ) : (
          <DateNavigator nav={nav} />
        )}
        <div style={{ flex: 1 }} />
        {dashboard && (
          <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
            <PeriodTabs nav={nav} />
            <ExportCsvButton nav={nav} />
          </div>
        )}
        {path === "/reports" && <ReportButton />}
      </div>
      {path.startsWith("/reports") && <ReportStatus />}
    </div>
  );
}
