// An export writes every stored record it can read; one whose stored data is not JSON is left
// out, and the answer names the first of them by id and start. The user is told which records
// they are, in their language.
import type { Translate } from "../../i18n";
import { formatClock, toDateKey } from "../../lib/dates";
import type { ExportResult } from "../../lib/types";

// The start as a local date and time; a text that is no time is shown as it came.
function localStart(rfc3339: string): string {
  const ms = Date.parse(rfc3339);
  if (!Number.isFinite(ms)) return rfc3339;
  return `${toDateKey(new Date(ms))} ${formatClock(ms / 1000)}`;
}

// What the user reads of the records an export left out, or null when it left none out.
export function leftOutText(result: ExportResult, t: Translate): string | null {
  if (result.left_out <= 0) return null;
  const named = result.named_left_out.map((e) => `#${e.id} ${localStart(e.start)}`);
  if (result.left_out > named.length) named.push("…");
  return t("settings.general.export.leftOut", { n: result.left_out, list: named.join(", ") });
}
