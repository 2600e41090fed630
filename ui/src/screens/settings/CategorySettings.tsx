// The categories tab: the tree, the editor of one category, export/import/reset of the whole
// list and, below, the triage of unmatched activity. Every change sends the whole list.
import { Download, FolderTree, RotateCcw, Upload } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { dialog } from "../../host";
import { t as translate } from "../../i18n";
import { todayKey } from "../../lib/dates";
import { failureText } from "../../lib/errors";
import { onSettingsChanged, unlistenLater } from "../../lib/events";
import { ipcClient } from "../../lib/ipcClient";
import type { CategoryDef, CategoryRule } from "../../lib/types";
import { askConfirm, showToast } from "../../state/toastStore";
import { useKeptState } from "../../state/viewState";
import {
  CategoryEditor,
  isManualAddState,
  type EditorRefusal,
  isTesterState,
  type ManualAddState,
  type TesterState,
} from "./categories/CategoryEditor";
import { CategoryListPanel, panelStyle } from "./categories/CategoryListPanel";
import {
  addRule,
  deleteCategory,
  formStillFits,
  isOpenFormOrNone,
  newCategoryForm,
  openFormFor,
  parentChoices,
  saveForm,
  type CategoryForm,
  type OpenForm,
} from "./categories/categoryModel";
import { UncategorizedTriage } from "./categories/UncategorizedTriage";

const JSON_FILTER = [{ name: "JSON", extensions: ["json"] }];

export function CategorySettings() {
  const { t } = useTranslation();
  const [categories, setCategories] = useState<CategoryDef[]>([]);
  // Until the stored list has been read, the page's (empty) list must never be sent over it.
  const [loaded, setLoaded] = useState(false);
  // The open form and its unsaved edits survive the page being loaded again, for the category
  // they were made to only (checked once the stored list is read).
  const [editing, setEditing] = useKeptState<OpenForm | null>(
    "settings.categories.openForm",
    null,
    isOpenFormOrNone,
  );
  const selected = editing?.index ?? null;
  // A kept form for a stored category shows once the list shows it is still that category.
  const form = editing && (loaded || editing.index === null) ? editing.form : null;
  const setForm = (next: CategoryForm) => setEditing((open) => open && { ...open, form: next });
  const [pageError, setPageError] = useState<string | null>(null);
  // A refused save or delete of the open form, shown in the editor beside its button.
  const [refusal, setRefusal] = useState<EditorRefusal | null>(null);
  // Why the stored list could not be read, given as the reason of every save refused meanwhile.
  const [loadFailure, setLoadFailure] = useState("");
  const [recentApps, setRecentApps] = useState<string[]>([]);
  const [tester, setTester] = useKeptState<TesterState>(
    "settings.categories.tester",
    { app: "", title: "", domain: "" },
    isTesterState,
  );
  const [manual, setManual] = useKeptState<ManualAddState>(
    "settings.categories.ruleDraft",
    { field: "combined", match: "contains", value: "", ignoreCase: true },
    isManualAddState,
  );

  useEffect(() => {
    let live = true;
    // Read at mount and again whenever the stored settings change (a sync pass brings other
    // categories), so that no save sends a list this tab has not seen.
    const load = () =>
      ipcClient.getCategories().then(
        (list) => {
          if (!live) return;
          setCategories(list);
          setLoaded(true);
          setEditing((open) => (open && formStillFits(list, open) ? open : null));
        },
        (reason) => {
          if (!live) return;
          // The module's translate: this load does not follow the language.
          const text = failureText(reason, translate, "common.errors.loadFailed");
          setLoadFailure(text);
          setPageError(text);
        },
      );
    void load();
    const stopFollowing = onSettingsChanged(() => void load());
    ipcClient.getDashboard(todayKey()).then(
      (d) => live && setRecentApps(d.by_app.map((row) => row.key)),
      () => {},
    );
    return () => {
      live = false;
      unlistenLater(stopFollowing);
    };
  }, [setEditing]);

  const showForm = (open: OpenForm | null) => {
    setRefusal(null);
    setEditing(open);
  };
  const closeForm = () => showForm(null);

  const adopt = (list: CategoryDef[]) => {
    setCategories(list);
    setLoaded(true);
    closeForm();
  };

  // Offered to the triage panel: stores the whole list and adopts it, or rejects unchanged.
  const saveList = useCallback(
    async (list: CategoryDef[]) => {
      if (!loaded) throw new Error(loadFailure);
      await ipcClient.setCategories(list);
      setCategories(list);
      setRefusal(null);
      setEditing(null);
    },
    [loaded, loadFailure, setEditing],
  );

  const onSave = async () => {
    if (!form || !loaded) return;
    const outcome = saveForm(categories, selected, form);
    if (!outcome.ok) {
      const text =
        outcome.errorKey === "settings.categories.errorDuplicatePath"
          ? t(outcome.errorKey, { path: outcome.path })
          : t(outcome.errorKey);
      setRefusal({ text, at: "save" });
      return;
    }
    try {
      await ipcClient.setCategories(outcome.list);
      setPageError(null);
      adopt(outcome.list);
    } catch (reason) {
      setRefusal({ text: failureText(reason, t, "settings.categories.saveError"), at: "save" });
    }
  };

  const onDelete = async () => {
    if (selected === null || !loaded) return;
    const list = deleteCategory(categories, selected);
    try {
      await ipcClient.setCategories(list);
      adopt(list);
    } catch (reason) {
      setRefusal({ text: failureText(reason, t, "settings.categories.deleteError"), at: "delete" });
    }
  };

  const onExport = async () => {
    const path = await dialog
      .save({ defaultPath: "kestrowmark-categories.json", filters: JSON_FILTER })
      .catch(() => null);
    if (!path) return;
    try {
      await ipcClient.exportCategories(path);
      showToast(t("settings.categories.exportDone"), "success");
    } catch (reason) {
      showToast(failureText(reason, t, "settings.categories.exportError"), "error");
    }
  };

  const onImport = async () => {
    const path = await dialog.open({ filters: JSON_FILTER }).catch(() => null);
    if (typeof path !== "string") return;
    try {
      const result = await ipcClient.importCategories(path);
      adopt(result.categories);
      setPageError(null);
      const dropped = result.dropped_reserved;
      if (dropped.length > 0) {
        showToast(
          t("settings.categories.importDoneSkipped", {
            count: dropped.length,
            names: dropped.join(", "),
          }),
          "info",
        );
      } else {
        showToast(t("settings.categories.importDone"), "success");
      }
    } catch (reason) {
      showToast(failureText(reason, t, "settings.categories.importError"), "error");
    }
  };

  const onReset = async () => {
    const ok = await askConfirm({
      title: t("settings.categories.resetConfirmTitle"),
      message: t("settings.categories.resetConfirm"),
      tone: "warning",
    });
    if (!ok) return;
    try {
      const list = await ipcClient.resetCategoriesToDefault();
      adopt(list);
      setPageError(null);
      showToast(t("settings.categories.resetDone"), "success");
    } catch (reason) {
      showToast(failureText(reason, t, "settings.categories.resetError"), "error");
    }
  };

  const open = (index: number) => showForm(openFormFor(categories, index));

  const addRuleToForm = (rule: CategoryRule) => {
    if (form) setForm({ ...form, rules: addRule(form.rules, rule) });
  };

  return (
    <div
      style={{ display: "flex", flexDirection: "column", gap: 16 }}
      className="km-category-settings"
    >
      <div style={{ display: "flex", alignItems: "flex-end", gap: 16 }}>
        <div style={{ display: "flex", flexDirection: "column", gap: 3, flex: 1 }}>
          <h2
            style={{
              margin: 0,
              fontFamily: "var(--font-display)",
              fontSize: 20,
              fontWeight: 700,
              color: "var(--ink)",
            }}
          >
            {t("settings.categories.pageTitle")}
          </h2>
          <span style={{ fontSize: 13, color: "var(--muted-soft)" }}>
            {t("settings.categories.pageSub")}
          </span>
        </div>
        <Button size="sm" variant="danger-ghost" onClick={onReset}>
          <RotateCcw size={14} aria-hidden="true" />
          {t("settings.categories.resetBtn")}
        </Button>
        <div style={{ display: "flex", gap: 8, width: 280 }}>
          <Button size="sm" variant="secondary" style={{ flex: 1 }} onClick={onExport}>
            <Download size={14} aria-hidden="true" />
            {t("settings.categories.exportBtn")}
          </Button>
          <Button size="sm" variant="secondary" style={{ flex: 1 }} onClick={onImport}>
            <Upload size={14} aria-hidden="true" />
            {t("settings.categories.importBtn")}
          </Button>
        </div>
      </div>
      {pageError && (
        <div
          role="alert"
          style={{
            fontSize: 12.5,
            color: "var(--danger)",
            background: "var(--danger-wash)",
            border: "1px solid var(--error)",
            borderRadius: "var(--r-md)",
            padding: "9px 12px",
          }}
        >
          {pageError}
        </div>
      )}
      {/* The editor's column is as wide as the pane leaves it, never as wide as its longest rule. */}
      <div
        style={{
          display: "grid",
          gridTemplateColumns: "minmax(200px, 248px) minmax(0, 1fr)",
          gap: 16,
          alignItems: "start",
        }}
      >
        <CategoryListPanel
          categories={categories}
          selected={form ? selected : null}
          onOpen={open}
          onAdd={() => showForm({ index: null, base: null, form: newCategoryForm() })}
        />
        {form ? (
          <CategoryEditor
            form={form}
            existingName={selected !== null ? form.name : null}
            parentOptions={parentChoices(categories, selected)}
            recentApps={recentApps}
            manual={manual}
            tester={tester}
            onForm={setForm}
            onManual={setManual}
            onTester={setTester}
            onAddRule={addRuleToForm}
            onSave={onSave}
            onCancel={closeForm}
            onDelete={selected !== null ? onDelete : null}
            saveDisabled={!loaded}
            refusal={refusal}
          />
        ) : (
          <div
            style={{
              ...panelStyle,
              minHeight: 220,
              display: "flex",
              flexDirection: "column",
              alignItems: "center",
              justifyContent: "center",
              gap: 10,
              padding: 24,
              textAlign: "center",
              color: "var(--muted)",
              fontSize: 13,
            }}
          >
            <FolderTree size={28} aria-hidden="true" />
            {t("settings.categories.emptyPanel")}
          </div>
        )}
      </div>
      <UncategorizedTriage categories={categories} onSave={saveList} />
    </div>
  );
}
