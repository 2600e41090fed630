// The page's copy of the built-in model catalogue and the figures its cards show: memory fit,
// sizes, download progress and the remaining-time estimate.
import { t, type TranslationKey } from "../../../i18n";
import type { DownloadProgress } from "../../../lib/types";

export interface CatalogModel {
  id: string;
  displayName: string;
  paramSize: string;
  recommendedRamGb: number;
  descriptionKey: TranslationKey;
  repo: string;
  ggufFile: string;
  ggufBytes: number;
  ggufSha256: string;
  mmprojFile: string;
  mmprojBytes: number;
  mmprojSha256: string;
  isDefault: boolean;
}

// Ids, files, sizes and digests as in the back end's catalogue, which verifies every file; no
// screen reads the digests.
export const MODEL_CATALOG: readonly CatalogModel[] = [
  {
    id: "qwen3-vl:2b",
    displayName: "Qwen3-VL 2B",
    paramSize: "2B",
    recommendedRamGb: 8,
    descriptionKey: "settings.llm.catalog.qwen3vl2b",
    repo: "Qwen/Qwen3-VL-2B-Instruct-GGUF",
    ggufFile: "Qwen3VL-2B-Instruct-Q4_K_M.gguf",
    ggufBytes: 1107409952,
    ggufSha256: "089d75c52f4b7ffc56ba998ffc50aae89fcafc755f9e7208aacca281dca6c2ae",
    mmprojFile: "mmproj-Qwen3VL-2B-Instruct-Q8_0.gguf",
    mmprojBytes: 445053216,
    mmprojSha256: "f9a68fabba69c3b81e153367b2c7521030b0fa8bb0de400c9599c8e6725f9c82",
    isDefault: true,
  },
  {
    id: "gemma4:e4b",
    displayName: "Gemma 4 E4B",
    paramSize: "4B",
    recommendedRamGb: 16,
    descriptionKey: "settings.llm.catalog.gemma4e4b",
    repo: "unsloth/gemma-4-E4B-it-GGUF",
    ggufFile: "gemma-4-E4B-it-Q4_K_M.gguf",
    ggufBytes: 4977171584,
    ggufSha256: "85a896a047553e842f25297ee5b031d64ff30147d9c4af17b1e4b394cd1fab87",
    mmprojFile: "mmproj-F16.gguf",
    mmprojBytes: 990372672,
    mmprojSha256: "ddf46c21d7078e95338cfc22306b19b276a29a5ad089023449dd54d4b6170a51",
    isDefault: false,
  },
];

export const modelBytes = (m: CatalogModel): number => m.ggufBytes + m.mmprojBytes;

export type RamFit = "comfortable" | "slow" | "notRecommended";

export function ramFit(ramGb: number | null | undefined, recommendedGb: number): RamFit | null {
  if (ramGb == null || !Number.isFinite(ramGb)) return null;
  if (ramGb >= recommendedGb + 4) return "comfortable";
  return ramGb >= recommendedGb ? "slow" : "notRecommended";
}

export function formatSize(bytes: number): string {
  const gb = bytes / 1e9;
  if (gb >= 1) return `${String(Math.round(gb * 10) / 10)} GB`;
  return `${Math.round(bytes / 1e6)} MB`;
}

const BINARY_UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < BINARY_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${unit >= 3 ? value.toFixed(1) : Math.round(value)} ${BINARY_UNITS[unit]}`;
}

export function formatEta(seconds: number | null | undefined): string {
  if (seconds == null || !Number.isFinite(seconds) || seconds < 0)
    return t("settings.llm.eta.calculating");
  if (seconds < 60) return t("settings.llm.eta.seconds", { n: Math.ceil(seconds) });
  if (seconds < 3600) return t("settings.llm.eta.minutes", { n: Math.ceil(seconds / 60) });
  return t("settings.llm.eta.hours", { n: Math.ceil(seconds / 3600) });
}

const ACTIVE_PHASES = ["downloading-model", "downloading-mmproj", "verifying"];
const FINAL_PHASES = ["complete", "error", "cancelled"];

export const isActivePhase = (p: DownloadProgress | null | undefined) =>
  !!p && ACTIVE_PHASES.includes(p.phase);
export const isFinalPhase = (p: DownloadProgress | null | undefined) =>
  !!p && FINAL_PHASES.includes(p.phase);

export type CardState = "notInstalled" | "downloading" | "installed" | "inUse";

// The texts under settings.llm.cardState naming each state's action.
export const cardActionKey = {
  notInstalled: "download",
  downloading: "cancel",
  installed: "use",
  inUse: "inUse",
} as const satisfies Record<CardState, string>;

export function modelCardState(
  id: string,
  installedIds: readonly string[],
  currentModel: string,
  progress: DownloadProgress | null,
  pullingId: string | null,
): CardState {
  if (isActivePhase(progress) && pullingId !== null && pullingId === id) return "downloading";
  if (installedIds.includes(id)) return id === currentModel ? "inUse" : "installed";
  return "notInstalled";
}

interface Sample {
  at: number;
  completed: number;
}

const WINDOW_MS = 10_000;

// One estimator per component: it keeps the samples of the last 10 s (at least two) and starts
// over when the phase changes or the byte count goes back.
export function createEtaEstimator(now: () => number = () => Date.now()) {
  let samples: Sample[] = [];
  let lastPhase: string | null = null;
  return (progress: DownloadProgress | null): number | null => {
    const done = progress?.completed_bytes;
    const total = progress?.total_bytes;
    if (!progress || done == null || total == null || total <= 0 || isFinalPhase(progress)) {
      samples = [];
      lastPhase = progress ? progress.phase : null;
      return null;
    }
    const last = samples[samples.length - 1];
    if (progress.phase !== lastPhase || (last && done < last.completed)) samples = [];
    lastPhase = progress.phase;
    const at = now();
    const previous = samples[samples.length - 1];
    if (!previous || previous.completed !== done) samples.push({ at, completed: done });
    while (samples.length > 2 && samples[0].at < at - WINDOW_MS) samples.shift();
    if (samples.length < 2) return null;
    const first = samples[0];
    const newest = samples[samples.length - 1];
    const span = newest.at - first.at;
    const bytes = newest.completed - first.completed;
    if (span <= 0 || bytes <= 0 || total <= newest.completed) return null;
    return (total - newest.completed) / (bytes / span) / 1000;
  };
}
