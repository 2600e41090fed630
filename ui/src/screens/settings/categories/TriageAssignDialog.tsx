// Assigning one unmatched item by hand: a rule for it, added to an existing category or to a new one.
import type { CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../../components/Button";
import type { KeysUnder } from "../../../i18n";
import type { CategoryDef } from "../../../lib/types";
import { controlStyle } from "../SettingsSection";
import { joinPath } from "./categoryModel";
import { PaletteSwatches } from "./PaletteSwatches";
import { RuleTestResult } from "./RuleTestResult";
import { TriageDialog, dialogTitleStyle } from "./TriageDialog";
import { assignCandidates, canApplyAssign, itemTexts, type AssignForm } from "./triage";
import { useRuleTest } from "./useRuleTest";

const fieldLabel: CSSProperties = { fontSize: 12, fontWeight: 600, color: "var(--muted)" };

export function TriageAssignDialog({
  form,
  categories,
  applying,
  error,
  onChange,
  onApply,
  onClose,
}: {
  form: AssignForm;
  categories: CategoryDef[];
  applying: boolean;
  error: string | null;
  onChange: (form: AssignForm) => void;
  onApply: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const u = (key: KeysUnder<"settings.categories.uncategorized">) =>
    t(`settings.categories.uncategorized.${key}`);
  const texts = itemTexts(form.item);
  const test = useRuleTest([form.rule], texts.app, texts.title, texts.domain, true);
  const modeButton = (mode: AssignForm["mode"], label: string): CSSProperties => ({
    flex: 1,
    border: "1px solid var(--hairline)",
    padding: "7px 10px",
    fontSize: 12.5,
    fontWeight: 600,
    cursor: "pointer",
    background: form.mode === mode ? "var(--primary)" : "var(--surface-soft)",
    color: form.mode === mode ? "var(--on-primary)" : "var(--muted)",
    borderRadius: label === "left" ? "var(--r-md) 0 0 var(--r-md)" : "0 var(--r-md) var(--r-md) 0",
  });
  return (
    <TriageDialog label={u("assign")} width={440} onClose={onClose}>
      <div style={{ display: "flex", flexDirection: "column", gap: 4 }}>
        <h2 style={dialogTitleStyle}>{u("assign")}</h2>
        <span style={{ fontSize: 12.5, color: "var(--muted)", overflowWrap: "anywhere" }}>
          {form.item.value}
        </span>
      </div>
      <label className="km-col-6">
        <span style={fieldLabel}>{t("settings.categories.valueAriaLabel")}</span>
        <input
          className="km-input"
          style={{ ...controlStyle, width: "100%" }}
          value={form.rule.value}
          onChange={(e) => onChange({ ...form, rule: { ...form.rule, value: e.target.value } })}
        />
      </label>
      <div style={{ display: "flex" }} role="group">
        <button
          type="button"
          aria-pressed={form.mode === "existing"}
          style={modeButton("existing", "left")}
          onClick={() => onChange({ ...form, mode: "existing" })}
        >
          {u("assignToExisting")}
        </button>
        <button
          type="button"
          aria-pressed={form.mode === "new"}
          style={modeButton("new", "right")}
          onClick={() => onChange({ ...form, mode: "new" })}
        >
          {u("createNew")}
        </button>
      </div>
      {form.mode === "existing" ? (
        <label className="km-col-6">
          <span style={fieldLabel}>{u("selectLeafCategory")}</span>
          <select
            className="km-input"
            aria-label={u("selectLeafCategory")}
            style={{ ...controlStyle, width: "100%", cursor: "pointer" }}
            value={form.leafPath}
            onChange={(e) => onChange({ ...form, leafPath: e.target.value })}
          >
            {assignCandidates(categories).map((c, i) => (
              <option key={`${joinPath(c.path)}-${i}`} value={joinPath(c.path)}>
                {joinPath(c.path)}
              </option>
            ))}
          </select>
        </label>
      ) : (
        <>
          <label className="km-col-6">
            <span style={fieldLabel}>{u("newCategoryPath")}</span>
            <input
              className="km-input"
              style={{ ...controlStyle, width: "100%" }}
              placeholder={u("newCategoryPath")}
              value={form.newPath}
              onChange={(e) => onChange({ ...form, newPath: e.target.value })}
            />
          </label>
          <div className="km-col-8">
            <span style={fieldLabel}>{t("settings.categories.colorLabel")}</span>
            <PaletteSwatches
              value={form.color}
              gap={8}
              animated={false}
              onPick={(color) => onChange({ ...form, color })}
            />
          </div>
        </>
      )}
      <RuleTestResult test={test} fontSize={12.5} />
      {error && (
        <span role="alert" style={{ fontSize: 13, color: "var(--error)" }}>
          {error}
        </span>
      )}
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
        <Button size="sm" variant="secondary" onClick={onClose}>
          {u("cancel")}
        </Button>
        <Button
          size="sm"
          variant="primary"
          disabled={applying || !canApplyAssign(form)}
          onClick={onApply}
        >
          {u("apply")}
        </Button>
      </div>
    </TriageDialog>
  );
}
