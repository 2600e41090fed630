// One wrapper per command of the program. Argument keys are sent exactly as the commands read
// them; an optional key is left out when the caller gives nothing.
import { invoke } from "../host";
import type {
  Analytics,
  CategoryDef,
  CategoryRule,
  CategorySuggestion,
  DailyReport,
  Dashboard,
  DatabaseCheck,
  ExportResult,
  ImportCategoriesResult,
  Period,
  PromptBlock,
  RecordingFault,
  ReportConfig,
  ReportGenerationError,
  RuleTestOutcome,
  RunningTimer,
  ScreenshotItem,
  Settings,
  SettingsPatch,
  SyncFolderOffer,
  SyncTakeBackResult,
  Timeline,
  TimerSession,
  UncategorizedItems,
  UpdateState,
} from "./types";

// Adds `scope` only when one was given.
function withScope(args: Record<string, unknown>, scope?: string | null) {
  return scope ? { ...args, scope } : args;
}

export const ipcClient = {
  getSettings: () => invoke<Settings>("get_settings"),
  updateSettings: (patch: SettingsPatch) => invoke<Settings>("update_settings", { patch }),
  getDataPath: () => invoke<string>("get_data_path"),
  deleteLogs: (opts: { from?: number | null; to?: number | null; all?: boolean } = {}) => {
    const args: Record<string, unknown> = {};
    if (opts.from != null) args.from = opts.from;
    if (opts.to != null) args.to = opts.to;
    args.all = opts.all ?? false;
    return invoke<number>("delete_logs", args);
  },
  previewLogRetention: (days: number) =>
    invoke<{ cutoff_date: string; has_older: boolean }>("preview_log_retention", { days }),
  getRecordingState: () => invoke<boolean>("get_recording_state"),
  getRecordingFault: () => invoke<RecordingFault | null>("get_recording_fault"),
  getDatabaseCheck: () => invoke<DatabaseCheck>("get_database_check"),
  setRecording: (enabled: boolean) => invoke<unknown>("set_recording", { enabled }),
  setHotkeyCapturing: (capturing: boolean) =>
    invoke<unknown>("set_hotkey_capturing", { capturing }),
  getAppInfo: () => invoke<{ name: string; version: string }>("get_app_info"),
  getExternalLinks: () => invoke<{ changelogUrl: string; kofiUrl: string }>("get_external_links"),

  getDashboard: (date: string) => invoke<Dashboard>("get_dashboard", { date }),
  getTimeline: (date: string) => invoke<Timeline>("get_timeline", { date }),
  getAnalytics: (period: Period, date: string, scope?: string | null) =>
    invoke<Analytics>("get_analytics", withScope({ period, date }, scope)),
  exportAnalyticsCsv: (period: Period, date: string, path: string, scope?: string | null) =>
    invoke<unknown>("export_analytics_csv", withScope({ period, date, path }, scope)),
  getUncategorizedItems: (period: Period, date: string) =>
    invoke<UncategorizedItems>("get_uncategorized_items", { period, date }),
  getScreenshots: (date: string) => invoke<ScreenshotItem[]>("get_screenshots", { date }),

  getCategories: () => invoke<CategoryDef[]>("get_categories"),
  setCategories: (categories: CategoryDef[]) => invoke<unknown>("set_categories", { categories }),
  exportCategories: (path: string) => invoke<unknown>("export_categories", { path }),
  importCategories: (path: string) => invoke<ImportCategoriesResult>("import_categories", { path }),
  resetCategoriesToDefault: () => invoke<CategoryDef[]>("reset_categories_to_default"),
  testCategoryRules: (rules: CategoryRule[], app: string, title: string, domain: string) =>
    invoke<RuleTestOutcome[]>("test_category_rules", { rules, app, title, domain }),

  addNote: (body: string, tags?: string[] | null, date?: string) =>
    invoke<unknown>(
      "add_note",
      date ? { body, tags: tags ?? [], date } : { body, tags: tags ?? [] },
    ),
  updateNote: (id: number, body: string, tags: string[]) =>
    invoke<unknown>("update_note", { id, body, tags }),
  deleteNote: (id: number) => invoke<unknown>("delete_note", { id }),

  startTimer: (tag: string) => invoke<unknown>("start_timer", { tag, note: null }),
  stopTimer: () => invoke<unknown>("stop_timer"),
  getRunningTimer: () => invoke<RunningTimer | null>("get_running_timer"),
  listTimerSessions: (date: string) => invoke<TimerSession[]>("list_timer_sessions", { date }),
  updateTimerSession: (
    id: number,
    fields: {
      start?: number | null;
      end?: number | null;
      tag?: string | null;
      note?: string | null;
    },
  ) =>
    invoke<unknown>("update_timer_session", {
      id,
      start: fields.start ?? null,
      end: fields.end ?? null,
      tag: fields.tag ?? null,
      note: fields.note ?? null,
    }),
  deleteTimerSession: (id: number) => invoke<unknown>("delete_timer_session", { id }),
  getTagSuggestions: () => invoke<string[]>("get_tag_suggestions"),

  getSystemSpecs: () => invoke<{ total_ram_gb: number | null }>("get_system_specs"),
  llmListInstalled: () => invoke<string[]>("llm_list_installed"),
  llmDownloadModel: (modelId: string) => invoke<unknown>("llm_download_model", { modelId }),
  llmCancelDownload: () => invoke<unknown>("llm_cancel_download"),
  llmDeleteModel: (modelId: string) => invoke<unknown>("llm_delete_model", { modelId }),

  getReport: (date: string) => invoke<DailyReport | null>("get_report", { date }),
  generateReport: (date: string) => invoke<DailyReport>("generate_report", { date }),
  regenerate: (date: string) => invoke<DailyReport>("regenerate", { date }),
  cancelGeneration: () => invoke<unknown>("cancel_generation"),
  getReportError: (date: string) =>
    invoke<ReportGenerationError | null>("get_report_error", { date }),
  listReportDates: () => invoke<string[]>("list_report_dates"),
  exportReportMd: (date: string, path: string) =>
    invoke<unknown>("export_report_md", { date, path }),
  getSchedule: () => invoke<string | null>("get_schedule"),
  setSchedule: (time: string | null) => invoke<unknown>("set_schedule", { time }),
  previewReportSystemPrompt: (config: ReportConfig, language: string) =>
    invoke<PromptBlock[]>("preview_report_system_prompt", { config, language }),
  suggestCategories: (period: Period, date: string) =>
    invoke<CategorySuggestion[]>("suggest_categories", { period, date }),

  getAnalyticsScope: () => invoke<"all" | "this_device">("get_analytics_scope"),
  setAnalyticsScope: (scope: string) => invoke<unknown>("set_analytics_scope", { scope }),
  getForeignDeviceCount: () => invoke<number>("get_foreign_device_count"),
  exportData: (path: string) => invoke<ExportResult>("export_data", { path }),
  importData: (path: string) => invoke<number>("import_data", { path }),
  getSyncTakeBackOffer: () => invoke<SyncFolderOffer>("get_sync_take_back_offer"),
  takeBackSyncDocuments: () => invoke<SyncTakeBackResult>("take_back_sync_documents"),
  goOnUnderSyncName: (name: string) =>
    invoke<{ ran: boolean; reason: string | null }>("go_on_under_sync_name", { name }),

  isUpdateSupported: () => invoke<boolean>("is_update_supported"),
  getUpdateState: () => invoke<UpdateState>("get_update_state"),
  dismissUpdate: () => invoke<UpdateState>("dismiss_update"),
  checkForUpdate: () => invoke<UpdateState>("check_for_update"),
  installUpdate: () => invoke<UpdateState>("install_update"),
};
