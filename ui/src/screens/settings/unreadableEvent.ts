// An export that meets an event whose stored data is not JSON is refused with a serialization
// error naming that event: "stored event <id> at <start, RFC 3339> is not JSON: <reader's text>".
// The user is told which record it is, in their language, instead of the reader's text.
import type { Translate } from "../../i18n";
import { formatClock, toDateKey } from "../../lib/dates";
import { parseCommandError } from "../../lib/errors";

const UNREADABLE_EVENT = /^serialization error: stored event (-?\d+) at (\S+) is not JSON: /;

// The start as a local date and time; a text that is no time is shown as it came.
function localStart(rfc3339: string): string {
  const ms = Date.parse(rfc3339);
  if (!Number.isFinite(ms)) return rfc3339;
  return `${toDateKey(new Date(ms))} ${formatClock(ms / 1000)}`;
}

// The text of an export refused for an unreadable event, or null for any other refusal.
export function unreadableEventText(reason: unknown, t: Translate): string | null {
  const error = parseCommandError(reason);
  if (error.code !== "SERIALIZATION_ERROR") return null;
  const match = UNREADABLE_EVENT.exec(error.message);
  if (!match) return null;
  return t("settings.general.export.unreadableEvent", {
    id: match[1],
    start: localStart(match[2]),
  });
}
