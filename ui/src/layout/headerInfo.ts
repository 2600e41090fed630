// What the sticky header says for a path.
import { t, type TranslationKey } from "../i18n";

export function reportDateTitle(date: string): string {
  const [y, m, d] = date.split("-").map((p) => Number.parseInt(p, 10));
  return t("reports.cardTitle", { y, m, d });
}

// What another day says while a report is being written for the running one.
export function runningElsewhereText(running: string): string {
  const [y, m, d] = running.split("-").map((p) => Number.parseInt(p, 10));
  return t("app.report.runningForOther", { y, m, d });
}

export function headerInfo(path: string, date: string): { title: string; sub: string } | null {
  if (path.startsWith("/settings")) return null;
  if (path === "/") return { title: t("app.nav.dashboard"), sub: t("app.header.dashboardSub") };
  if (path.startsWith("/timeline"))
    return { title: t("app.nav.timeline"), sub: t("app.header.timelineSub") };
  if (path.startsWith("/reports"))
    return { title: t("app.nav.reports"), sub: reportDateTitle(date) };
  return null;
}

export function periodStepKeys(period: string): { prev: TranslationKey; next: TranslationKey } {
  if (period === "week") return { prev: "app.period.prevWeek", next: "app.period.nextWeek" };
  if (period === "month") return { prev: "app.period.prevMonth", next: "app.period.nextMonth" };
  return { prev: "app.dateNav.prev", next: "app.dateNav.next" };
}

export function reportProgressText(
  progress: { phase: string; current?: number; total?: number } | null,
): string {
  if (progress?.phase === "vision" && progress.current != null && progress.total != null) {
    return t("app.report.progressVision", { current: progress.current, total: progress.total });
  }
  if (progress?.phase === "generate") return t("app.report.progressWriting");
  if (progress?.phase === "load") return t("app.report.progressLoading");
  return t("app.report.generating");
}
