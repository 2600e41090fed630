// One line about a running download: bytes, percent and remaining time when the sizes are known.
import type { DownloadProgress } from "../../../lib/types";
import { formatBytes, formatEta } from "./modelCatalog";

export function downloadProgressText(progress: DownloadProgress | null, etaSec: number | null): string | null {
  if (!progress) return null;
  const { total_bytes: total, completed_bytes: done, percent, message } = progress;
  if (total != null && total > 0 && done != null) {
    return `${formatBytes(done)} / ${formatBytes(total)} (${percent ?? 0}%)・${formatEta(etaSec)}`;
  }
  if (percent != null) return `${percent}%`;
  return message ?? null;
}

export function DownloadProgressLine({ progress, etaSec }: { progress: DownloadProgress | null; etaSec: number | null }) {
  const text = downloadProgressText(progress, etaSec);
  if (text === null) return null;
  return (
    <div className="km-download-line" style={{ fontSize: 12, color: "var(--muted)" }}>
      {text}
    </div>
  );
}
