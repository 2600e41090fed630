// The language model's suggestions, each with its checkbox and an editable rule, applied together.
import { useTranslation } from "react-i18next";
import { Button } from "../../../components/Button";
import type { TranslationKey } from "../../../i18n";
import type { CategorySuggestion } from "../../../lib/types";
import { FieldBadge } from "../fieldStyles";
import { controlStyle } from "../SettingsSection";
import { joinPath } from "./categoryModel";
import { TriageDialog, dialogTitleStyle } from "./TriageDialog";

export interface ReviewState {
  suggestions: CategorySuggestion[];
  checks: boolean[];
}

type SuggestedRule = CategorySuggestion["rule"];
const REVIEW_FIELDS = ["app", "title", "domain", "combined"] as const;
const FIELD_KEY = {
  app: "fieldApp",
  title: "fieldTitle",
  domain: "fieldDomain",
  combined: "fieldCombined",
} as const;

export const kindLabelKey = (kind: string): TranslationKey =>
  `settings.categories.uncategorized.${kind === "app" ? "badgeApp" : kind === "domain" ? "badgeDomain" : "badgeTitle"}`;

export function SuggestionReviewDialog({
  review,
  applying,
  error,
  onChange,
  onApply,
  onClose,
}: {
  review: ReviewState;
  applying: boolean;
  error: string | null;
  onChange: (review: ReviewState) => void;
  onApply: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const title = t("settings.categories.uncategorized.llmReviewTitle");
  const editRule = (i: number, change: Partial<SuggestedRule>) =>
    onChange({
      ...review,
      suggestions: review.suggestions.map((s, j) =>
        j === i ? { ...s, rule: { ...s.rule, ...change } as SuggestedRule } : s,
      ),
    });
  const small = { ...controlStyle, width: "auto", padding: "6px 8px", fontSize: 12 };
  return (
    <TriageDialog label={title} width={520} scroll onClose={onClose}>
      <h2 style={dialogTitleStyle}>{title}</h2>
      <div className="km-col-8">
        {review.suggestions.map((s, i) => (
          <div
            key={i}
            className="km-suggestion"
            style={{
              display: "flex",
              flexDirection: "column",
              gap: 8,
              padding: "10px 12px",
              background: "var(--surface-soft)",
              borderRadius: "var(--r-md)",
              border: "1px solid var(--hairline-soft)",
            }}
          >
            <div style={{ display: "flex", alignItems: "center", gap: 8, minWidth: 0 }}>
              <input
                type="checkbox"
                aria-label={`${s.value} → ${joinPath(s.suggested_path)}`}
                checked={review.checks[i] ?? false}
                onChange={(e) =>
                  onChange({
                    ...review,
                    checks: review.checks.map((c, j) => (j === i ? e.target.checked : c)),
                  })
                }
              />
              <FieldBadge
                field={s.kind}
                label={t(kindLabelKey(s.kind))}
                style={{ fontSize: 11.5, borderRadius: "var(--r-sm)" }}
              />
              <span
                style={{
                  fontSize: 13,
                  color: "var(--ink)",
                  overflow: "hidden",
                  textOverflow: "ellipsis",
                  whiteSpace: "nowrap",
                  minWidth: 0,
                }}
              >
                {s.value}
              </span>
              <span aria-hidden="true">→</span>
              <span style={{ fontSize: 13, fontWeight: 700, color: "var(--body)" }}>
                {joinPath(s.suggested_path)}
              </span>
              {s.is_new && (
                <span
                  style={{
                    fontSize: 11,
                    fontWeight: 700,
                    color: "var(--primary)",
                    background: "var(--primary-wash)",
                    padding: "2px 8px",
                    borderRadius: 999,
                  }}
                >
                  {t("settings.categories.uncategorized.newBadge")}
                </span>
              )}
            </div>
            <div style={{ display: "flex", gap: 8, paddingLeft: 26, flexWrap: "wrap" }}>
              <select
                aria-label={t("settings.categories.fieldAriaLabel")}
                className="km-input"
                style={small}
                value={s.rule.field}
                onChange={(e) => editRule(i, { field: e.target.value as SuggestedRule["field"] })}
              >
                {REVIEW_FIELDS.map((f) => (
                  <option key={f} value={f}>
                    {t(`settings.categories.${FIELD_KEY[f]}`)}
                  </option>
                ))}
              </select>
              <select
                aria-label={t("settings.categories.matchAriaLabel")}
                className="km-input"
                style={small}
                value={s.rule.match_type}
                onChange={(e) =>
                  editRule(i, { match_type: e.target.value as SuggestedRule["match_type"] })
                }
              >
                <option value="contains">{t("settings.categories.matchContains")}</option>
                <option value="regex">{t("settings.categories.matchRegex")}</option>
              </select>
              <input
                aria-label={t("settings.categories.valueAriaLabel")}
                className="km-input"
                style={{ ...small, flex: 1, minWidth: 140 }}
                value={s.rule.value}
                onChange={(e) => editRule(i, { value: e.target.value })}
              />
            </div>
          </div>
        ))}
      </div>
      {error && (
        <span role="alert" style={{ fontSize: 13, color: "var(--error)" }}>
          {error}
        </span>
      )}
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
        <Button size="sm" variant="secondary" onClick={onClose}>
          {t("settings.categories.uncategorized.cancel")}
        </Button>
        <Button size="sm" variant="primary" disabled={applying} onClick={onApply}>
          {t("settings.categories.uncategorized.apply")}
        </Button>
      </div>
    </TriageDialog>
  );
}
