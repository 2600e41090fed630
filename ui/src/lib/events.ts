// The events the program pushes to the page; each wrapper hands only the payload on and
// resolves to the function that ends the subscription.
import { listen, type UnlistenFn } from "../host";
import type {
  DatabaseCheck,
  DownloadProgress,
  RecordingFault,
  ReportProgress,
  RunningTimer,
  TodayDataChanged,
  UpdateState,
} from "./types";

function on<T>(event: string) {
  return (handler: (payload: T) => void): Promise<UnlistenFn> =>
    listen<T>(event, (e) => handler(e.payload));
}

export const onRecordingChanged = on<boolean>("recording-changed");
export const onRecordingFaultChanged = on<RecordingFault | null>("recording-fault-changed");
export const onTodayDataChanged = on<TodayDataChanged>("today-data-changed");
export const onReportProgress = on<ReportProgress>("report-progress");
export const onTimerChanged = on<RunningTimer | null>("timer-changed");
export const onModelDownloadProgress = on<DownloadProgress>("model-download-progress");
export const onUpdateStateChanged = on<UpdateState>("update-state-changed");
export const onDeepLink = on<string>("deep-link");
export const onSettingsChanged = on<null>("settings-changed");
export const onSyncPassDone = on<null>("sync-pass-done");
export const onDatabaseCheckChanged = on<DatabaseCheck>("database-check-changed");

// Ends a subscription made at mount once its promise settles, ignoring any failure.
export function unlistenLater(pending: Promise<UnlistenFn>): void {
  pending.then((stop) => stop()).catch(() => {});
}
