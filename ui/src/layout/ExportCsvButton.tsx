import { Download } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../components/Button";
import { dialog } from "../host";
import { failureText } from "../lib/errors";
import { ipcClient } from "../lib/ipcClient";
import type { DateNav } from "../state/dateNav";
import { showToast } from "../state/toastStore";

export function ExportCsvButton({ nav }: { nav: DateNav }) {
  const { t } = useTranslation();
  const exportCsv = async () => {
    let path: string | null;
    try {
      path = await dialog.save({
        defaultPath: `kestrowmark-analytics-${nav.date}.csv`,
        filters: [{ name: "CSV", extensions: ["csv"] }],
      });
    } catch (reason) {
      showToast(failureText(reason, t, "dashboard.exportCsv.error"), "error");
      return;
    }
    if (!path) return;
    try {
      const scope = await ipcClient.getAnalyticsScope();
      await ipcClient.exportAnalyticsCsv(nav.period, nav.date, path, scope);
      showToast(t("dashboard.exportCsv.done"), "success");
    } catch (reason) {
      showToast(failureText(reason, t, "dashboard.exportCsv.error"), "error");
    }
  };
  return (
    <Button size="sm" variant="secondary" onClick={() => void exportCsv()} data-action="export-csv">
      <Download size={16} aria-hidden="true" />
      {t("dashboard.exportCsv.button")}
    </Button>
  );
}
