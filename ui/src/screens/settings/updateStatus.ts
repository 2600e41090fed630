// What the update block says and offers for each update state.
import type { Translate } from "../../i18n";
import type { UpdateState } from "../../lib/types";

export const IDLE_UPDATE_STATE: UpdateState = {
  phase: "idle",
  version: null,
  downloadedBytes: null,
  totalBytes: null,
  percent: null,
  error: null,
};

export function updateStatusText(state: UpdateState, t: Translate): string | null {
  switch (state.phase) {
    case "checking":
      return t("settings.general.about.update.checking");
    case "upToDate":
      return t("settings.general.about.update.upToDate");
    case "available":
      return t("settings.general.about.update.available", { version: state.version ?? "" });
    case "downloading":
      return state.percent === null || state.percent === undefined
        ? t("settings.general.about.update.downloadingUnknown")
        : t("settings.general.about.update.downloading", { percent: state.percent });
    case "failed":
      return t(`settings.general.about.update.error.${state.error ?? "unknown"}`);
    default:
      return null;
  }
}
