// The report of the selected date and the generation started from this page. Answers for a date
// that is no longer selected are dropped; a run keeps going while the user looks elsewhere.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { useTranslation } from "react-i18next";
import { codeText, failureText, messageText, parseCommandError } from "../lib/errors";
import { onReportProgress, unlistenLater } from "../lib/events";
import { ipcClient } from "../lib/ipcClient";
import type { DailyReport, ReportProgress } from "../lib/types";
import { useDateNav } from "./dateNav";
import { showToast } from "./toastStore";

export interface ReportState {
  report: DailyReport | null;
  reportLoading: boolean;
  busy: boolean;
  // The date of the run started here that is still running, whichever date is shown.
  runningDate: string | null;
  progress: ReportProgress | null;
  error: string | null;
  generate: () => void;
  regenerate: () => void;
  cancel: () => void;
}

const ReportContext = createContext<ReportState | null>(null);

export function ReportProvider({ children }: { children: ReactNode }) {
  const { t, i18n } = useTranslation();
  // The navigator's latest date, not the one rendered here: the date may move (as when the
  // settings arrive) before this provider renders with it.
  const { date, latestDate } = useDateNav();
  const [report, setReport] = useState<DailyReport | null>(null);
  const [reportLoading, setReportLoading] = useState(true);
  const [runningDate, setRunningDate] = useState<string | null>(null);
  const [progress, setProgress] = useState<ReportProgress | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    setReport(null);
    setError(null);
    setReportLoading(true);
    ipcClient
      .getReport(date)
      .then(
        (r) => {
          if (latestDate() === date) setReport(r);
        },
        (reason) => {
          if (latestDate() === date) {
            showToast(failureText(reason, t, "common.errors.loadFailed"), "error");
          }
        },
      )
      .finally(() => {
        if (latestDate() === date) setReportLoading(false);
      });
    // The language is a dependency so a switch reads the report again.
  }, [date, i18n.language, t, latestDate]);

  useEffect(() => {
    const stop = onReportProgress((p) => setProgress(p));
    return () => unlistenLater(stop);
  }, []);

  // The running date as the latest call left it, for a second request made before a render.
  const running = useRef<string | null>(null);
  const run = useCallback(
    (call: (d: string) => Promise<DailyReport>) => {
      // The program writes one report at a time: while this page's run goes on, another day is
      // not asked for (it would be refused), and the running day keeps its Cancel and progress.
      if (running.current !== null) return;
      const d = latestDate();
      running.current = d;
      setRunningDate(d);
      setProgress(null);
      setError(null);
      call(d)
        .then(
          (r) => {
            if (latestDate() !== d) return;
            setReport(r);
            // A refusal met while this run went on no longer holds.
            setError(null);
          },
          (reason) => {
            if (latestDate() !== d) return;
            const { code, message } = parseCommandError(reason);
            if (code === "OLLAMA_UNAVAILABLE" || code === "MODEL_MISSING")
              setError(t("app.report.llmNotReady"));
            else if (code !== "CANCELLED") {
              // A code or message the page has its own text for reads in the page's language.
              setError(codeText({ code, message }, t) ?? messageText(message, t));
            }
          },
        )
        .finally(() => {
          if (running.current === d) running.current = null;
          setRunningDate((r) => (r === d ? null : r));
          setProgress(null);
        });
    },
    [t, latestDate],
  );

  const value: ReportState = {
    report,
    reportLoading,
    busy: runningDate !== null && runningDate === date,
    runningDate,
    progress,
    error,
    generate: useCallback(() => run(ipcClient.generateReport), [run]),
    regenerate: useCallback(() => run(ipcClient.regenerate), [run]),
    cancel: useCallback(() => {
      ipcClient.cancelGeneration().catch(() => {});
    }, []),
  };
  return <ReportContext.Provider value={value}>{children}</ReportContext.Provider>;
}

export function useReport(): ReportState {
  const state = useContext(ReportContext);
  if (!state) throw new Error("useReport must be used within a ReportProvider");
  return state;
}
