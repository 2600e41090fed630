// The records the program's commands answer with and the page sends back.

export type Period = "day" | "week" | "month";

// Why the program's recording writes fail ("recording-fault-changed", get_recording_fault).
export type RecordingFaultReason =
  "disk_full" | "read_only" | "database_replaced" | "database_locked" | "write_failed";
export interface RecordingFault {
  reason: RecordingFaultReason;
}
export type Scope = "all" | "this_device";

// The database file's check: whether it runs, and whether a write waits for it.
export interface DatabaseCheck {
  checking: boolean;
  writesWaiting: boolean;
}

// What Settings › General offers while the sync pass does not write this device's folder.
// While another installation's state holds this device's folder in the sync folder, the user
// chooses: this computer, restored or reinstalled, takes its records back, or another computer
// goes on under a name of its own.
export type SyncFolderOfferKind = "none" | "choose";
export type SyncWayOn = "takeBack" | "newName";
export interface SyncFolderOffer {
  offer: SyncFolderOfferKind;
  device: string | null; // this device's kept name
  name: string | null; // a free name to go on under
  lastWrote: string | null; // RFC 3339: when the other installation last wrote there
  recommend: SyncWayOn | null;
  quietSecs: number | null; // how long it writes nothing before it is taken as gone
}
export interface SyncTakeBackResult {
  ran: boolean;
  reason: string | null;
  documents: number;
  keptDays: number; // days on which records the folder holds stayed out as deleted
  rules: boolean;
}

export type RuleField = "app" | "title" | "domain" | "url";
export type MatchType = "contains" | "regex" | "exact" | "prefix";

export interface ExcludeRule {
  field: string;
  match_type: string;
  value: string;
  ignore_case: boolean;
}

export interface CategoryRule {
  field: "app" | "title" | "domain" | "combined";
  match_type: "contains" | "regex";
  value: string;
  ignore_case: boolean;
  // Set by the program on a stored rule it leaves out of matching; ignored when sent back.
  refused?: "costly" | "invalid";
}

// What the program's categorizer makes of one rule for the tested texts (test_category_rules).
export type RuleTestOutcome = "match" | "no_match" | "costly" | "invalid";

export interface CategoryDef {
  path: string[];
  rules: CategoryRule[];
  color: string;
  weight: number | null;
}

export interface SectionDef {
  title: string;
  instruction: string;
}

export interface ReportConfig {
  preset: "concise" | "standard" | "detailed";
  purpose: "record" | "report" | "custom";
  purpose_instruction: string;
  sections: SectionDef[];
  custom_instructions: string;
}

export interface Settings {
  recording_enabled: boolean;
  autostart: boolean;
  categories: CategoryDef[];
  start_of_day: string;
  min_event_duration: number;
  llm_model: string;
  collect_interval: number;
  afk_timeout: number;
  exclude_apps: string[];
  exclude_rules: ExcludeRule[];
  log_retention_enabled: boolean;
  log_retention_days: number;
  screenshot_enabled: boolean;
  screenshot_interval: number;
  screenshot_scope: "active_window" | "all_monitors";
  screenshot_retention_days: number;
  report_config: ReportConfig;
  language: string;
  web_capture_enabled: boolean;
  web_capture_url_path: boolean;
  stopwatch_hotkey: string;
  onboarding_completed: boolean;
  update_check_enabled: boolean;
}

export type SettingsPatch = Partial<Omit<Settings, "recording_enabled">>;

export interface KeySeconds {
  key: string;
  seconds: number;
  color: string | null;
}

export interface Dashboard {
  date: string;
  total_active: number;
  total_span: number;
  event_count: number;
  by_category: KeySeconds[];
  by_app: KeySeconds[];
  by_title: KeySeconds[];
}

export interface AnalyticsBucket {
  start: number;
  by_category: KeySeconds[];
  score: number | null;
  population_seconds: number;
}

export interface ScoreRow {
  key: string;
  seconds: number;
  weight: number | null;
  color: string | null;
}

export interface Analytics {
  period: Period;
  start_date: string;
  end_date: string;
  total_active: number;
  total_span: number;
  event_count: number;
  record_days: number;
  by_category: KeySeconds[];
  by_app: KeySeconds[];
  by_title: KeySeconds[];
  by_domain: KeySeconds[];
  by_timer_tag: KeySeconds[];
  score: number | null;
  score_population_seconds: number;
  score_breakdown: ScoreRow[];
  buckets: AnalyticsBucket[];
}

export interface TimelineItem {
  kind: "event" | "note";
  start: number;
  end: number | null;
  duration: number | null;
  app: string | null;
  title: string | null;
  category: string[] | null;
  color: string | null;
  body: string | null;
  id: number | null;
  tags: string[] | null;
  url?: string | null;
  domain?: string | null;
}

export interface Timeline {
  items: TimelineItem[];
  min_event_duration: number;
  afk: { start: number; end: number }[];
}

export interface ScreenshotItem {
  id: number;
  captured_at: number;
  src: string;
  scope: "active_window" | "all_monitors";
  monitor: number | null;
  app: string | null;
  title: string | null;
  analysis: string | null;
}

export interface TimerSession {
  id: number;
  start: number;
  end: number | null;
  tag: string;
  note: string | null;
  created_at: number;
}

export interface RunningTimer {
  id: number;
  start: number;
  tag: string;
  note: string | null;
}

export interface UncategorizedItem {
  kind: "app" | "domain" | "title";
  value: string;
  app: string | null;
  seconds: number;
}

export interface UncategorizedItems {
  period: Period;
  start_date: string;
  end_date: string;
  items: UncategorizedItem[];
  total_uncategorized_seconds: number;
}

export interface ImportCategoriesResult {
  categories: CategoryDef[];
  dropped_reserved: string[];
}

export interface DailyReport {
  date: string;
  markdown: string;
  model: string;
  generated_at: number;
}

export interface ReportGenerationError {
  date: string;
  phase: string;
  message: string;
  occurred_at: number;
}

export interface ReportProgress {
  date: string;
  phase: string;
  current?: number;
  total?: number;
}

export interface PromptBlock {
  kind: "lock" | "config" | "custom";
  text: string;
}

export interface CategorySuggestion {
  kind: "app" | "domain" | "title";
  value: string;
  suggested_path: string[];
  is_new: boolean;
  rule: {
    field: "app" | "title" | "domain";
    match_type: "contains" | "regex";
    value: string;
    ignore_case: boolean;
  };
  confidence: number | null;
}

export interface TodayDataChanged {
  logical_date: string;
  changed_at_ms: number;
  activity: boolean;
  screenshots: boolean;
  seq: number;
}

export interface DownloadProgress {
  phase: string;
  percent?: number;
  message?: string;
  completed_bytes?: number;
  total_bytes?: number;
  // On an "error" the network caused: what the page words in the user's language.
  cause?: string;
}

export type UpdatePhase = "idle" | "checking" | "upToDate" | "available" | "downloading" | "failed";
export type UpdateErrorKind = "notConfigured" | "network" | "server" | "signature" | "unknown";

export interface UpdateState {
  phase: UpdatePhase;
  version: string | null;
  downloadedBytes: number | null;
  totalBytes: number | null;
  percent: number | null;
  error: UpdateErrorKind | null;
}

// What a JSON export wrote: the file, and the stored records it could not read and left out
// (the first of them named by id and start, RFC 3339).
export interface ExportResult {
  path: string;
  left_out: number;
  named_left_out: { id: number; start: string }[];
}
