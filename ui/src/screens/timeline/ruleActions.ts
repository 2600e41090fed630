// The two rule actions of the timeline rows: exclude an app from recording, and file an app
// under a category. Both send their whole list.
import { ipcClient } from "../../lib/ipcClient";
import { saveSettings } from "../../state/settingsStore";
import { askConfirm, showToast } from "../../state/toastStore";
import type { Translate } from "../../i18n";
import type { ExcludeRule } from "../../lib/types";
import { joinPath, samePath } from "../settings/categories/categoryModel";
import { assignCandidates } from "../settings/categories/triage";
import { ruleIdentity } from "./timelineLogic";

export async function excludeApp(app: string, t: Translate): Promise<void> {
  if (!app) return;
  const ok = await askConfirm({
    title: t("timeline.excludeConfirmTitle"),
    message: t("timeline.excludeConfirmMsg", { app }),
    tone: "warning",
  });
  if (!ok) return;
  const settings = await ipcClient.getSettings();
  const rule: ExcludeRule = { field: "app", match_type: "contains", value: app, ignore_case: true };
  const existing = settings.exclude_rules ?? [];
  if (existing.some((r) => ruleIdentity(r) === ruleIdentity(rule))) {
    showToast(t("timeline.excludeAlready"), "info");
    return;
  }
  await saveSettings({ exclude_rules: [...existing, rule] });
  showToast(t("timeline.excludeDone", { app }), "success");
}

// The dialog's list may be older than the stored one: a category gone (or made a group) since
// it was read is refused, so that the rule never goes nowhere under a note saying it went.
export async function assignAppToCategory(
  app: string,
  path: readonly string[],
  t: Translate,
): Promise<void> {
  const categories = await ipcClient.getCategories();
  if (!assignCandidates(categories).some((c) => samePath(c.path, path))) {
    throw new Error(t("settings.categories.errorCategoryGone", { path: joinPath(path) }));
  }
  const next = categories.map((c) =>
    samePath(c.path, path)
      ? {
          ...c,
          rules: [
            ...c.rules,
            {
              field: "app" as const,
              match_type: "contains" as const,
              value: app,
              ignore_case: true,
            },
          ],
        }
      : c,
  );
  await ipcClient.setCategories(next);
  showToast(t("timeline.assignDone", { app, category: joinPath(path) }), "success");
}
