// One line about a running download: bytes, percent and remaining time when the sizes are known;
// and the line that says why a download failed.
import { useTranslation } from "react-i18next";
import type { Translate } from "../../../i18n";
import type { DownloadProgress } from "../../../lib/types";
import { formatBytes, formatEta } from "./modelCatalog";

export function downloadProgressText(
  progress: DownloadProgress | null,
  etaSec: number | null,
): string | null {
  if (!progress) return null;
  const { total_bytes: total, completed_bytes: done, percent, message } = progress;
  if (total != null && total > 0 && done != null) {
    return `${formatBytes(done)} / ${formatBytes(total)} (${percent ?? 0}%)・${formatEta(etaSec)}`;
  }
  if (percent != null) return `${percent}%`;
  return message ?? null;
}

export function DownloadProgressLine({
  progress,
  etaSec,
}: {
  progress: DownloadProgress | null;
  etaSec: number | null;
}) {
  const text = downloadProgressText(progress, etaSec);
  if (text === null) return null;
  return (
    <div className="km-download-line" style={{ fontSize: 12, color: "var(--muted)" }}>
      {text}
    </div>
  );
}

// Network causes the page words itself; any other failure shows the program's message.
const NETWORK_CAUSES = [
  "hostUnknown",
  "unreachable",
  "refused",
  "timedOut",
  "interrupted",
] as const;
type NetworkCause = (typeof NETWORK_CAUSES)[number];
const isNetworkCause = (cause: string): cause is NetworkCause =>
  (NETWORK_CAUSES as readonly string[]).includes(cause);

export function downloadErrorText(progress: DownloadProgress | null, t: Translate): string | null {
  if (progress?.phase !== "error") return null;
  if (progress.cause && isNetworkCause(progress.cause))
    return t(`settings.llm.downloadError.${progress.cause}`);
  return progress.message ?? null;
}

export function DownloadErrorLine({ progress }: { progress: DownloadProgress | null }) {
  const { t } = useTranslation();
  const text = downloadErrorText(progress, t);
  if (text === null) return null;
  return (
    <div
      className="km-download-error"
      role="alert"
      style={{ fontSize: 12, color: "var(--error)", lineHeight: 1.5 }}
    >
      {text}
    </div>
  );
}
