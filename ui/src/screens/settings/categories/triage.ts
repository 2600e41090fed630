// Classifying unmatched activity: a rule for an item, the lists that the assign dialog and the
// suggestion review save, and the short hours-and-minutes form of the triage rows.
import type {
  CategoryDef,
  CategoryRule,
  CategorySuggestion,
  UncategorizedItem,
} from "../../../lib/types";
import {
  isFlag,
  isNumber,
  isString,
  listOf,
  oneOf,
  orAbsent,
  orNull,
  shaped,
  type Guard,
} from "../../../state/keptShape";
import {
  RESERVED_CATEGORY,
  isCategoryRule,
  joinPath,
  paletteColorAt,
  samePath,
} from "./categoryModel";
import type { ReviewState } from "./SuggestionReviewDialog";

export function ruleForItem(item: UncategorizedItem): CategoryRule {
  const field = item.kind === "app" ? "app" : item.kind === "domain" ? "domain" : "title";
  return { field, match_type: "contains", value: item.value, ignore_case: true };
}

// What the tester of the assign dialog is given for an item.
export function itemTexts(item: UncategorizedItem): { app: string; title: string; domain: string } {
  if (item.kind === "app") return { app: item.value, title: "", domain: "" };
  if (item.kind === "domain") return { app: "", title: "", domain: item.value };
  return { app: item.app ?? "", title: item.value, domain: "" };
}

export function formatHoursMinutes(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  return h > 0 ? `${h}h ${m}m` : `${m}m`;
}

export const assignCandidates = (list: readonly CategoryDef[]) =>
  list.filter((c) => c.rules.length > 0);

export interface AssignForm {
  item: UncategorizedItem;
  rule: CategoryRule;
  mode: "existing" | "new";
  leafPath: string;
  newPath: string;
  color: string;
}

const isItem = shaped<UncategorizedItem>({
  kind: oneOf("app", "domain", "title"),
  value: isString,
  app: orNull(isString),
  seconds: isNumber,
});

// The dialogs' unapplied choices, accepted back after the page came back.
export const isAssignFormOrNone = orNull(
  shaped<AssignForm>({
    item: isItem,
    rule: isCategoryRule,
    mode: oneOf("existing", "new"),
    leafPath: isString,
    newPath: isString,
    color: isString,
  }),
);

export const isReviewStateOrNone = orNull(
  shaped<ReviewState>({
    suggestions: listOf(
      shaped<CategorySuggestion>({
        kind: oneOf("app", "domain", "title"),
        value: isString,
        suggested_path: listOf(isString),
        is_new: isFlag,
        rule: shaped<CategorySuggestion["rule"]>({
          // The review offers the combined field as well.
          field: oneOf("app", "title", "domain", "combined") as Guard<
            CategorySuggestion["rule"]["field"]
          >,
          match_type: oneOf("contains", "regex"),
          value: isString,
          ignore_case: orAbsent(isFlag),
        }),
        confidence: orAbsent(orNull(isNumber)),
      }),
    ),
    checks: listOf(isFlag),
  }),
);

// Whether an item is still among those listed: a kept dialog for one that went is not shown.
export const sameItem = (a: UncategorizedItem, b: UncategorizedItem): boolean =>
  a.kind === b.kind && a.value === b.value && a.app === b.app;

export function openAssignForm(item: UncategorizedItem, list: readonly CategoryDef[]): AssignForm {
  const first = assignCandidates(list)[0];
  return {
    item,
    rule: ruleForItem(item),
    mode: first ? "existing" : "new",
    leafPath: first ? joinPath(first.path) : "",
    newPath: "",
    color: "#3b82f6",
  };
}

export const splitNewPath = (text: string): string[] =>
  text
    .split("/")
    .map((s) => s.trim())
    .filter((s) => s !== "");

const isReserved = (path: string[]) => path.length === 1 && path[0] === RESERVED_CATEGORY;

export function canApplyAssign(form: AssignForm): boolean {
  if (form.rule.value.trim() === "") return false;
  if (form.mode === "existing") return form.leafPath !== "";
  const path = splitNewPath(form.newPath);
  return path.length > 0 && !isReserved(path);
}

// The joined path of a new category that a category already has (none when there is no clash):
// the page never adds a second entry of a path, since a delete or rename of one could not tell
// whose descendants are whose.
export function assignClash(list: readonly CategoryDef[], form: AssignForm): string | null {
  if (form.mode !== "new") return null;
  const path = splitNewPath(form.newPath);
  return list.some((c) => samePath(c.path, path)) ? joinPath(path) : null;
}

// The chosen existing category when the list no longer offers it (none while it does): a kept
// dialog may outlive the category it was opened for, and its rule must not go nowhere.
export function goneAssignTarget(list: readonly CategoryDef[], form: AssignForm): string | null {
  if (form.mode !== "existing") return null;
  return assignCandidates(list).some((c) => joinPath(c.path) === form.leafPath)
    ? null
    : form.leafPath;
}

// The rule goes as the form holds it (untrimmed) to every category of the chosen path, or into a
// new category.
export function assignedList(list: readonly CategoryDef[], form: AssignForm): CategoryDef[] {
  if (form.mode === "existing") {
    return list.map((c) =>
      joinPath(c.path) === form.leafPath ? { ...c, rules: [...c.rules, form.rule] } : c,
    );
  }
  return [
    ...list,
    { path: splitNewPath(form.newPath), rules: [form.rule], color: form.color, weight: 0 },
  ];
}

export type ReviewOutcome =
  { ok: true; list: CategoryDef[] } | { ok: false; refusedPaths: string[] };

// Checked suggestions with a value merge into a copy of the list; a target that is an existing
// group (a category without rules) refuses the whole apply.
export function reviewedList(
  list: readonly CategoryDef[],
  suggestions: readonly CategorySuggestion[],
  checks: readonly boolean[],
): ReviewOutcome {
  const chosen = suggestions.filter((s, i) => checks[i] && s.rule.value.trim() !== "");
  const refused: string[] = [];
  for (const s of chosen) {
    const path = joinPath(s.suggested_path);
    const target = list.find((c) => joinPath(c.path) === path);
    if (target && target.rules.length === 0 && !refused.includes(path)) refused.push(path);
  }
  if (refused.length > 0) return { ok: false, refusedPaths: refused };
  const copy = list.map((c) => ({ ...c, rules: [...c.rules] }));
  for (const s of chosen) {
    const rule: CategoryRule = {
      field: s.rule.field,
      match_type: s.rule.match_type,
      value: s.rule.value.trim(),
      ignore_case: s.rule.ignore_case,
    };
    const path = joinPath(s.suggested_path);
    const entry = copy.find((c) => joinPath(c.path) === path);
    if (entry) entry.rules.push(rule);
    else
      copy.push({
        path: s.suggested_path,
        rules: [rule],
        color: paletteColorAt(copy.length),
        weight: 0,
      });
  }
  return { ok: true, list: copy };
}
