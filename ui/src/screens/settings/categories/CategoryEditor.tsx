// The form of one category: name, parent, colour, weight, its rules with the adder and the tester.
import { Plus, Trash2 } from "lucide-react";
import type { CSSProperties, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../../components/Button";
import type { CategoryRule } from "../../../lib/types";
import { isFlag, isString, oneOf, shaped } from "../../../state/keptShape";
import { fieldBadgeStyle, fieldGlyph } from "../fieldStyles";
import { controlStyle, widthForText } from "../SettingsSection";
import { RuleRow, ruleKey, ruleParts, ruleSentence, regexWarning } from "../rules";
import { isCostlyCategoryRegex, type CategoryForm } from "./categoryModel";
import { panelStyle } from "./CategoryListPanel";
import { PaletteSwatches } from "./PaletteSwatches";
import { RuleTestResult } from "./RuleTestResult";
import { useRuleTest } from "./useRuleTest";

export type RuleField = CategoryRule["field"];
export type RuleMatch = CategoryRule["match_type"];

export interface ManualAddState {
  field: RuleField;
  match: RuleMatch;
  value: string;
  ignoreCase: boolean;
}

export interface TesterState {
  app: string;
  title: string;
  domain: string;
}

// The rule being typed and the tester's texts, accepted back after the page came back.
export const isManualAddState = shaped<ManualAddState>({
  field: oneOf("app", "title", "combined", "domain"),
  match: oneOf("contains", "regex"),
  value: isString,
  ignoreCase: isFlag,
});
export const isTesterState = shaped<TesterState>({
  app: isString,
  title: isString,
  domain: isString,
});

export const FIELD_ORDER: RuleField[] = ["app", "title", "combined", "domain"];
const FIELD_SUFFIX = {
  app: "App",
  title: "Title",
  combined: "Combined",
  domain: "Domain",
} as const satisfies Record<RuleField, string>;
export const fieldOptionKey = (f: RuleField) =>
  `settings.categories.field${FIELD_SUFFIX[f]}` as const;
const WEIGHTS: (number | null)[] = [null, -2, -1, 0, 1, 2];

const inputStyle: CSSProperties = { ...controlStyle, width: "100%" };
const labelStyle: CSSProperties = { fontSize: 12, fontWeight: 600, color: "var(--muted)" };
const helperStyle: CSSProperties = { fontSize: 12, color: "var(--muted)" };

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="km-col-6">
      <span style={labelStyle}>{label}</span>
      {children}
    </label>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section style={{ display: "flex", flexDirection: "column", gap: 12 }}>
      <h3 style={{ margin: 0, fontSize: 13, fontWeight: 700, color: "var(--ink)" }}>{title}</h3>
      {children}
    </section>
  );
}

// A refused save or delete, shown beside the button that was pressed: the editor can be taller
// than the window, so a message anywhere else may be out of sight.
export interface EditorRefusal {
  text: string;
  at: "save" | "delete";
}

const refusalStyle: CSSProperties = {
  fontSize: 12.5,
  color: "var(--danger)",
  overflowWrap: "anywhere",
  minWidth: 0,
};

function Refusal({
  refusal,
  at,
  style,
}: {
  refusal: EditorRefusal | null;
  at: EditorRefusal["at"];
  style: CSSProperties;
}) {
  if (refusal?.at !== at) return null;
  return (
    <div role="alert" data-role="editor-refusal" style={{ ...refusalStyle, ...style }}>
      {refusal.text}
    </div>
  );
}

export interface CategoryEditorProps {
  form: CategoryForm;
  existingName: string | null;
  parentOptions: string[];
  recentApps: string[];
  manual: ManualAddState;
  tester: TesterState;
  onForm: (form: CategoryForm) => void;
  onManual: (manual: ManualAddState) => void;
  onTester: (tester: TesterState) => void;
  onAddRule: (rule: CategoryRule) => void;
  onSave: () => void;
  onCancel: () => void;
  onDelete: (() => void) | null;
  saveDisabled: boolean;
  refusal: EditorRefusal | null;
}

export function CategoryEditor(props: CategoryEditorProps) {
  const { form, manual, tester, onForm, onManual, onTester } = props;
  const { t } = useTranslation();
  const trimmed = props.existingName?.trim() ?? "";
  const title =
    props.existingName !== null && trimmed !== ""
      ? t("settings.categories.editTitle", { name: trimmed })
      : t("settings.categories.newTitle");
  const warning =
    regexWarning(manual.match, manual.value) ??
    (manual.match === "regex" && isCostlyCategoryRegex(manual.value)
      ? t("settings.categories.regexCostlyWarning")
      : null);
  const readable: Record<string, string> = {
    app: t("settings.categories.readableApp"),
    title: t("settings.categories.readableTitle"),
    combined: t("settings.categories.readableCombined"),
    domain: t("settings.categories.readableDomain"),
  };
  const testing = tester.app !== "" || tester.title !== "" || tester.domain !== "";
  const test = useRuleTest(form.rules, tester.app, tester.title, tester.domain, testing);

  const addManual = () => {
    if (form.isParentFolder || manual.value.trim() === "") return;
    props.onAddRule({
      field: manual.field,
      match_type: manual.match,
      value: manual.value.trim(),
      ignore_case: manual.ignoreCase,
    });
    onManual({ ...manual, value: "" });
  };

  return (
    <div
      style={{ ...panelStyle, display: "flex", flexDirection: "column", minWidth: 0 }}
      className="km-category-editor"
    >
      <div style={{ display: "flex", alignItems: "center", gap: 10, padding: "13px 16px" }}>
        <span
          style={{
            width: 10,
            height: 10,
            borderRadius: "50%",
            background: form.color,
            flex: "none",
          }}
        />
        <h2 style={{ margin: 0, flex: 1, fontSize: 15, fontWeight: 700, color: "var(--ink)" }}>
          {title}
        </h2>
        {props.onDelete && (
          <Button size="sm" variant="danger-ghost" onClick={props.onDelete}>
            <Trash2 size={14} aria-hidden="true" />
            {t("settings.categories.deleteBtn")}
          </Button>
        )}
      </div>
      {props.onDelete && (
        <Refusal refusal={props.refusal} at="delete" style={{ padding: "0 16px 12px" }} />
      )}
      <div style={{ height: 1, background: "var(--hairline)" }} />
      <div style={{ display: "flex", flexDirection: "column", gap: 22, padding: 16 }}>
        <Section title={t("settings.categories.basicInfo")}>
          <Field label={t("settings.categories.nameLabel")}>
            <input
              className="km-input"
              style={inputStyle}
              value={form.name}
              placeholder={t("settings.categories.namePlaceholder")}
              onChange={(e) => onForm({ ...form, name: e.target.value })}
            />
          </Field>
          <Field label={t("settings.categories.parentLabel")}>
            <select
              className="km-input"
              style={{ ...inputStyle, cursor: "pointer" }}
              value={form.parent}
              onChange={(e) => onForm({ ...form, parent: e.target.value })}
            >
              <option value="">{t("settings.categories.parentTopLevel")}</option>
              {props.parentOptions.map((p, i) => (
                <option key={`${p}-${i}`} value={p}>
                  {p}
                </option>
              ))}
            </select>
          </Field>
          <div className="km-col-8">
            <span style={labelStyle}>{t("settings.categories.colorLabel")}</span>
            <PaletteSwatches value={form.color} onPick={(color) => onForm({ ...form, color })} />
          </div>
          <div className="km-col-8">
            <span style={labelStyle}>{t("settings.categories.weightLabel")}</span>
            <div
              role="group"
              aria-label={t("settings.categories.weightLabel")}
              style={{ display: "flex", gap: 6, flexWrap: "wrap" }}
            >
              {WEIGHTS.map((w) => {
                const chosen = form.weight === w;
                return (
                  <button
                    key={String(w)}
                    type="button"
                    aria-pressed={chosen}
                    onClick={() => onForm({ ...form, weight: w })}
                    style={{
                      fontFamily: "var(--font-mono)",
                      fontSize: 12,
                      padding: "5px 12px",
                      borderRadius: 999,
                      cursor: "pointer",
                      border: `1px solid ${chosen ? "var(--primary)" : "var(--hairline)"}`,
                      background: chosen ? "var(--primary)" : "var(--canvas)",
                      color: chosen ? "var(--on-primary)" : "var(--body)",
                    }}
                  >
                    {w === null
                      ? t("settings.categories.weightExclude")
                      : w > 0
                        ? `+${w}`
                        : String(w)}
                  </button>
                );
              })}
            </div>
            <span style={helperStyle}>{t("settings.categories.weightHelper")}</span>
          </div>
        </Section>

        <Section title={t("settings.categories.rulesSection")}>
          <label style={{ display: "flex", gap: 8, alignItems: "flex-start", cursor: "pointer" }}>
            <input
              type="checkbox"
              checked={form.isParentFolder}
              onChange={(e) => onForm({ ...form, isParentFolder: e.target.checked })}
            />
            <span style={{ display: "flex", flexDirection: "column", gap: 2 }}>
              <span style={{ fontSize: 13, color: "var(--ink)" }}>
                {t("settings.categories.isParentFolder")}
              </span>
              <span style={helperStyle}>{t("settings.categories.isParentFolderHelper")}</span>
            </span>
          </label>
          {!form.isParentFolder && (
            <div style={{ display: "flex", flexDirection: "column", gap: 16, paddingLeft: 16 }}>
              <div className="km-col-8">
                <span style={labelStyle}>{t("settings.categories.ruleList")}</span>
                <span style={helperStyle}>{t("settings.categories.ruleListHelper")}</span>
                {form.rules.length === 0 ? (
                  <span style={{ fontSize: 13, color: "var(--muted)" }}>
                    {t("settings.categories.emptyRules")}
                  </span>
                ) : (
                  form.rules.map((rule, i) => (
                    <RuleRow
                      key={`${ruleKey(rule)}-${i}`}
                      badgeStyle={fieldBadgeStyle(rule.field)}
                      Icon={fieldGlyph(rule.field)}
                      badgeLabel={t(
                        `settings.categories.badge${FIELD_SUFFIX[rule.field] ?? "Title"}`,
                      )}
                      parts={ruleParts(rule)}
                      refusal={
                        rule.refused === "costly"
                          ? t("settings.categories.ruleRefusedCostly")
                          : rule.refused === "invalid"
                            ? t("settings.categories.ruleRefusedInvalid")
                            : undefined
                      }
                      removeAriaLabel={t("settings.collection.manualAdd.removeAriaLabel", {
                        desc: ruleSentence(rule, readable),
                      })}
                      onRemove={() =>
                        onForm({ ...form, rules: form.rules.filter((_, j) => j !== i) })
                      }
                    />
                  ))
                )}
              </div>
              {props.recentApps.length > 0 && (
                <div className="km-col-8">
                  <span style={labelStyle}>{t("settings.categories.recentApps")}</span>
                  <div style={{ display: "flex", gap: 6, flexWrap: "wrap" }}>
                    {props.recentApps.map((app) => (
                      <button
                        key={app}
                        type="button"
                        aria-label={t("settings.categories.recentAddAriaLabel", { app })}
                        onClick={() =>
                          props.onAddRule({
                            field: "app",
                            match_type: "contains",
                            value: app,
                            ignore_case: true,
                          })
                        }
                        style={{
                          display: "inline-flex",
                          alignItems: "center",
                          gap: 4,
                          fontFamily: "var(--font-mono)",
                          fontSize: 12.5,
                          color: "var(--body)",
                          background: "var(--canvas)",
                          border: "1px solid var(--hairline)",
                          borderRadius: 999,
                          padding: "5px 11px",
                          cursor: "pointer",
                        }}
                      >
                        <Plus size={13} aria-hidden="true" />
                        {app}
                      </button>
                    ))}
                  </div>
                </div>
              )}
              <div className="km-col-8">
                <span style={labelStyle}>{t("settings.categories.manualAdd")}</span>
                <div
                  style={{ display: "flex", gap: 8, flexWrap: "wrap", alignItems: "flex-start" }}
                >
                  <select
                    className="km-input"
                    aria-label={t("settings.categories.fieldAriaLabel")}
                    style={{ ...controlStyle, width: "auto", cursor: "pointer" }}
                    value={manual.field}
                    onChange={(e) => onManual({ ...manual, field: e.target.value as RuleField })}
                  >
                    {FIELD_ORDER.map((f) => (
                      <option key={f} value={f}>
                        {t(fieldOptionKey(f))}
                      </option>
                    ))}
                  </select>
                  <select
                    className="km-input"
                    aria-label={t("settings.categories.matchAriaLabel")}
                    style={{ ...controlStyle, width: "auto", cursor: "pointer" }}
                    value={manual.match}
                    onChange={(e) => onManual({ ...manual, match: e.target.value as RuleMatch })}
                  >
                    <option value="contains">{t("settings.categories.matchContains")}</option>
                    <option value="regex">{t("settings.categories.matchRegex")}</option>
                  </select>
                  <div
                    style={{
                      display: "flex",
                      flexDirection: "column",
                      gap: 4,
                      flex: 1,
                      minWidth: widthForText(t("settings.categories.valuePlaceholder")),
                    }}
                  >
                    <input
                      className="km-input"
                      aria-label={t("settings.categories.valueAriaLabel")}
                      placeholder={t("settings.categories.valuePlaceholder")}
                      style={{
                        ...inputStyle,
                        borderColor: warning ? "var(--warning)" : "var(--hairline)",
                      }}
                      value={manual.value}
                      onChange={(e) => onManual({ ...manual, value: e.target.value })}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") {
                          e.preventDefault();
                          addManual();
                        }
                      }}
                    />
                    {warning && (
                      <span
                        className="km-regex-warning"
                        style={{ fontSize: 11.5, color: "var(--warning)" }}
                      >
                        {warning}
                      </span>
                    )}
                  </div>
                  <label
                    style={{
                      display: "flex",
                      gap: 6,
                      alignItems: "center",
                      fontSize: 12.5,
                      color: "var(--muted)",
                      padding: "9px 2px",
                      whiteSpace: "nowrap",
                    }}
                  >
                    <input
                      type="checkbox"
                      checked={manual.ignoreCase}
                      onChange={(e) => onManual({ ...manual, ignoreCase: e.target.checked })}
                    />
                    {t("settings.categories.ignoreCaseLabel")}
                  </label>
                  <Button
                    size="sm"
                    variant="primary"
                    disabled={manual.value.trim() === ""}
                    onClick={addManual}
                  >
                    {t("settings.categories.addRuleBtn")}
                  </Button>
                </div>
              </div>
              <div className="km-col-8 km-rule-tester">
                <span style={labelStyle}>{t("settings.categories.testSection")}</span>
                <div style={{ display: "flex", gap: 8, flexWrap: "wrap" }}>
                  {(["app", "title", "domain"] as const).map((k) => {
                    const key = k === "app" ? "App" : k === "title" ? "Title" : "Domain";
                    return (
                      <input
                        key={k}
                        className="km-input"
                        style={{ ...controlStyle, width: "auto", flex: 1, minWidth: 120 }}
                        placeholder={t(`settings.categories.preview${key}Placeholder`)}
                        aria-label={t(`settings.categories.preview${key}AriaLabel`)}
                        value={tester[k]}
                        onChange={(e) => onTester({ ...tester, [k]: e.target.value })}
                      />
                    );
                  })}
                </div>
                <RuleTestResult test={test} fontSize={13} />
              </div>
            </div>
          )}
        </Section>
      </div>
      <div
        style={{
          display: "flex",
          flexWrap: "wrap",
          alignItems: "center",
          gap: 8,
          padding: "12px 16px",
          borderTop: "1px solid var(--hairline)",
        }}
      >
        <Button size="sm" variant="primary" onClick={props.onSave} disabled={props.saveDisabled}>
          {t("settings.categories.saveBtn")}
        </Button>
        <Button size="sm" variant="secondary" onClick={props.onCancel}>
          {t("common.cancel")}
        </Button>
        <Refusal refusal={props.refusal} at="save" style={{ flex: "1 1 200px" }} />
      </div>
    </div>
  );
}
