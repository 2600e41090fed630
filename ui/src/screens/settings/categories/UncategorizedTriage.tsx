// The ten longest unmatched items of the shared period, classified by hand or through the
// language model's suggestions; both save the whole category list through the tab.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../../components/Button";
import { PeriodTabs } from "../../../layout/PeriodTabs";
import { failureText, parseCommandError, type ErrorCode } from "../../../lib/errors";
import { ipcClient } from "../../../lib/ipcClient";
import type { KeysUnder } from "../../../i18n";
import type { CategoryDef, UncategorizedItem } from "../../../lib/types";
import { useDateNav } from "../../../state/dateNav";
import { useKeptState } from "../../../state/viewState";
import { FieldBadge } from "../fieldStyles";
import { SuggestionReviewDialog, kindLabelKey, type ReviewState } from "./SuggestionReviewDialog";
import { TriageAssignDialog } from "./TriageAssignDialog";
import {
  assignClash,
  assignedList,
  canApplyAssign,
  formatHoursMinutes,
  goneAssignTarget,
  isAssignFormOrNone,
  isReviewStateOrNone,
  openAssignForm,
  reviewedList,
  sameItem,
  type AssignForm,
} from "./triage";

const SUGGEST_ERROR_KEYS: Partial<
  Record<ErrorCode, KeysUnder<"settings.categories.uncategorized">>
> = {
  OLLAMA_UNAVAILABLE: "errorOllama",
  MODEL_MISSING: "errorModel",
};

export function UncategorizedTriage({
  categories,
  onSave,
}: {
  categories: CategoryDef[];
  onSave: (list: CategoryDef[]) => Promise<void>;
}) {
  const { t } = useTranslation();
  const u = (
    key: KeysUnder<"settings.categories.uncategorized">,
    values?: Record<string, unknown>,
  ) => t(`settings.categories.uncategorized.${key}`, values);
  const nav = useDateNav();
  const { period, date } = nav;
  const [items, setItems] = useState<UncategorizedItem[]>([]);
  const [loading, setLoading] = useState(false);
  // What the dialogs hold and was not applied survives the page being loaded again; a kept assign
  // dialog shows again only while its item is still listed.
  const [assign, setAssign] = useKeptState<AssignForm | null>(
    "settings.categories.triage.assign",
    null,
    isAssignFormOrNone,
  );
  const checkKeptAssign = useRef(assign !== null);
  const [applying, setApplying] = useState(false);
  const [assignError, setAssignError] = useState<string | null>(null);
  const [suggesting, setSuggesting] = useState(false);
  const [suggestError, setSuggestError] = useState<string | null>(null);
  const [review, setReview] = useKeptState<ReviewState | null>(
    "settings.categories.triage.review",
    null,
    isReviewStateOrNone,
  );
  const [reviewApplying, setReviewApplying] = useState(false);
  const [reviewError, setReviewError] = useState<string | null>(null);
  const request = useRef(0);

  const listKey = JSON.stringify(categories);
  useEffect(() => {
    const mine = ++request.current;
    setLoading(true);
    const show = (list: UncategorizedItem[]) => {
      if (mine !== request.current) return;
      setItems(list);
      if (!checkKeptAssign.current) return;
      checkKeptAssign.current = false;
      setAssign((form) => (form && list.some((i) => sameItem(i, form.item)) ? form : null));
    };
    ipcClient
      .getUncategorizedItems(period, date)
      .then(
        (answer) => show(answer.items),
        () => show([]),
      )
      .finally(() => mine === request.current && setLoading(false));
  }, [period, date, listKey, setAssign]);

  const reload = async () => setItems((await ipcClient.getUncategorizedItems(period, date)).items);

  const applyAssign = async () => {
    if (!assign || applying || !canApplyAssign(assign)) return;
    const clash = assignClash(categories, assign);
    if (clash !== null) {
      setAssignError(t("settings.categories.errorDuplicatePath", { path: clash }));
      return;
    }
    const gone = goneAssignTarget(categories, assign);
    if (gone !== null) {
      // The choice moves to what the list offers now, so that what the dialog shows is chosen.
      const fresh = openAssignForm(assign.item, categories);
      setAssign({ ...assign, mode: fresh.mode, leafPath: fresh.leafPath });
      setAssignError(t("settings.categories.errorCategoryGone", { path: gone }));
      return;
    }
    setApplying(true);
    setAssignError(null);
    try {
      await onSave(assignedList(categories, assign));
      await reload();
      setAssign(null);
    } catch (reason) {
      setAssignError(failureText(reason, t, "settings.categories.uncategorized.applyError"));
    } finally {
      setApplying(false);
    }
  };

  const requestSuggestions = async () => {
    setSuggesting(true);
    setSuggestError(null);
    setReviewError(null);
    try {
      const suggestions = await ipcClient.suggestCategories(period, date);
      setReview({ suggestions, checks: suggestions.map(() => true) });
    } catch (reason) {
      const code = parseCommandError(reason).code;
      setSuggestError(u((code && SUGGEST_ERROR_KEYS[code]) ?? "errorParse"));
    } finally {
      setSuggesting(false);
    }
  };

  const applyReview = async () => {
    if (!review || reviewApplying) return;
    setReviewApplying(true);
    setReviewError(null);
    try {
      const outcome = reviewedList(categories, review.suggestions, review.checks);
      if (!outcome.ok) {
        setReviewError(u("parentFolderReject", { paths: outcome.refusedPaths.join(", ") }));
        return;
      }
      await onSave(outcome.list);
      await reload();
      setReview(null);
    } catch (reason) {
      setReviewError(failureText(reason, t, "settings.categories.uncategorized.applyError"));
    } finally {
      setReviewApplying(false);
    }
  };

  return (
    <section
      className="km-triage"
      style={{
        borderTop: "1px solid var(--hairline)",
        marginTop: 8,
        paddingTop: 16,
        display: "flex",
        flexDirection: "column",
        gap: 16,
      }}
    >
      <div className="km-col-3">
        <h2
          style={{
            margin: 0,
            fontFamily: "var(--font-display)",
            fontSize: 14.5,
            fontWeight: 700,
            color: "var(--ink)",
          }}
        >
          {u("title")}
        </h2>
        <span style={{ fontSize: 13, color: "var(--muted-soft)" }}>{u("description")}</span>
      </div>
      <div style={{ display: "flex", gap: 12, flexWrap: "wrap", alignItems: "center" }}>
        <PeriodTabs nav={nav} />
        <Button
          size="sm"
          variant="secondary"
          disabled={items.length === 0 || suggesting}
          onClick={requestSuggestions}
        >
          {suggesting ? u("loading") : u("llmAuto")}
        </Button>
      </div>
      {suggestError && <span style={{ fontSize: 13, color: "var(--error)" }}>{suggestError}</span>}
      {!loading && (
        <div className="km-col-6">
          {items.length === 0 ? (
            <span style={{ fontSize: 13, color: "var(--muted)" }}>{u("empty")}</span>
          ) : (
            items.map((item, i) => (
              <div
                key={`${item.kind}-${item.value}-${i}`}
                className="km-triage-row"
                data-value={item.value}
                style={{
                  display: "flex",
                  alignItems: "center",
                  gap: 10,
                  padding: "9px 12px",
                  background: "var(--surface-soft)",
                  borderRadius: "var(--r-md)",
                  border: "1px solid var(--hairline-soft)",
                }}
              >
                <FieldBadge
                  field={item.kind}
                  label={t(kindLabelKey(item.kind))}
                  style={{ fontSize: 11.5, fontWeight: 700, borderRadius: "var(--r-sm)" }}
                />
                <span
                  style={{
                    flex: 1,
                    minWidth: 0,
                    fontSize: 13,
                    color: "var(--ink)",
                    overflow: "hidden",
                    textOverflow: "ellipsis",
                    whiteSpace: "nowrap",
                  }}
                >
                  {item.value}
                </span>
                {item.kind === "title" && item.app && (
                  <span
                    style={{
                      fontFamily: "var(--font-mono)",
                      fontSize: 11.5,
                      color: "var(--muted)",
                    }}
                  >
                    {item.app}
                  </span>
                )}
                <span
                  style={{ fontFamily: "var(--font-mono)", fontSize: 12, color: "var(--muted)" }}
                >
                  {formatHoursMinutes(item.seconds)}
                </span>
                <Button
                  size="sm"
                  variant="secondary"
                  onClick={() => {
                    setAssignError(null);
                    setAssign(openAssignForm(item, categories));
                  }}
                >
                  {u("assign")}
                </Button>
              </div>
            ))
          )}
        </div>
      )}
      {assign && (
        <TriageAssignDialog
          form={assign}
          categories={categories}
          applying={applying}
          error={assignError}
          onChange={setAssign}
          onApply={applyAssign}
          onClose={() => {
            setAssignError(null);
            setAssign(null);
          }}
        />
      )}
      {review && (
        <SuggestionReviewDialog
          review={review}
          applying={reviewApplying}
          error={reviewError}
          onChange={setReview}
          onApply={applyReview}
          onClose={() => {
            setReviewError(null);
            setReview(null);
          }}
        />
      )}
    </section>
  );
}
