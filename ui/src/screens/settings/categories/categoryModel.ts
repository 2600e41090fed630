// The category list as the categories tab edits it: tree order, paths, rules, the form's save and
// delete. Pure functions over the stored list; the tab sends every result whole.
import type { CategoryDef, CategoryRule } from "../../../lib/types";
import {
  isFlag,
  isInteger,
  isNumber,
  isString,
  listOf,
  oneOf,
  orAbsent,
  orNull,
  shaped,
} from "../../../state/keptShape";
import { ruleKey } from "../rules";

export const RESERVED_CATEGORY = "未分類";

export const categoryPalette = [
  "#3b82f6",
  "#8b5cf6",
  "#34d399",
  "#ec4899",
  "#fb923c",
  "#111111",
  "#374151",
] as const;

export const paletteColorAt = (i: number): string =>
  categoryPalette[((i % categoryPalette.length) + categoryPalette.length) % categoryPalette.length];

export const sameColor = (a: string, b: string): boolean => a.toLowerCase() === b.toLowerCase();

export const joinPath = (path: readonly string[]): string => path.join("/");

export const samePath = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((s, i) => s === b[i]);

export function isDescendantPath(a: readonly string[], b: readonly string[]): boolean {
  return a.length > b.length && b.every((s, i) => a[i] === s);
}

export function renamePath(path: string[], oldPath: string[], newPath: string[]): string[] {
  return isDescendantPath(path, oldPath) ? [...newPath, ...path.slice(oldPath.length)] : path;
}

// Indexes of the list in display order: each root followed depth-first by its children, then
// anything left (so every entry shows exactly once). An orphan counts as a root.
export function orderCategoryTree(list: readonly CategoryDef[]): number[] {
  const parentOf = (c: CategoryDef) => c.path.slice(0, -1);
  const hasParent = (c: CategoryDef) =>
    c.path.length > 1 && list.some((p) => samePath(p.path, parentOf(c)));
  const emitted = new Set<number>();
  const order: number[] = [];
  const visit = (i: number) => {
    if (emitted.has(i)) return;
    emitted.add(i);
    order.push(i);
    list.forEach((c, j) => {
      if (c.path.length === list[i].path.length + 1 && samePath(parentOf(c), list[i].path))
        visit(j);
    });
  };
  list.forEach((c, i) => {
    if (!hasParent(c)) visit(i);
  });
  list.forEach((_, i) => visit(i));
  return order;
}

// A counted repetition of a Unicode property class, alone, in brackets or inside a group: each
// copy compiles to a UTF-8 automaton of some 1,300 instructions, so "\pL{300}" is ten
// characters that compile to a third of a million. The program refuses a category rule past
// 150,000 instructions (a class counted up to about 110: "[\pL\pN ]{1,60}" is well inside);
// this is the common way to pass it, so the editor says so before the save. The program's
// answer is the one that counts.
const PROPERTY_CLASS = String.raw`\\[pP](?:\{[^}]*\}|[A-Za-z])`;
const REPEATED_PROPERTY = new RegExp(
  String.raw`(?:${PROPERTY_CLASS}|\[(?:[^\]\\]|\\.)*${PROPERTY_CLASS}(?:[^\]\\]|\\.)*\]|\((?:[^()\\]|\\.)*${PROPERTY_CLASS}(?:[^()\\]|\\.)*\))\{(\d+)(?:,(\d*))?\}|\\.`,
  "g",
);
const MOST_PROPERTY_REPEATS = 110;

// Longer patterns get the page's own warning (isSafeRegex) already.
export function isCostlyCategoryRegex(pattern: string): boolean {
  if (pattern.length > 512) return false;
  // An escape that is not a property class is stepped over whole: "\\pL" is no class.
  for (const m of pattern.matchAll(REPEATED_PROPERTY)) {
    if (m[1] === undefined) continue;
    const most = m[2] === undefined || m[2] === "" ? Number(m[1]) : Number(m[2]);
    if (most > MOST_PROPERTY_REPEATS) return true;
  }
  return false;
}

export interface CategoryForm {
  name: string;
  parent: string;
  color: string;
  rules: CategoryRule[];
  isParentFolder: boolean;
  weight: number | null;
}

export const isCategoryRule = shaped<CategoryRule>({
  field: oneOf("app", "title", "domain", "combined"),
  match_type: oneOf("contains", "regex"),
  value: isString,
  ignore_case: isFlag,
  refused: orAbsent(oneOf("costly", "invalid")),
});

const isCategoryDef = shaped<CategoryDef>({
  path: listOf(isString),
  rules: listOf(isCategoryRule),
  color: isString,
  weight: orNull(isNumber),
});

// The open form as the tab keeps it while the page is let go: the form, and the stored category
// it edits as it was when opened (none for a new one), so that kept edits go back to that one.
export interface OpenForm {
  index: number | null;
  base: CategoryDef | null;
  form: CategoryForm;
}

export const isOpenFormOrNone = orNull(
  shaped<OpenForm>({
    index: orNull(isInteger),
    base: orNull(isCategoryDef),
    form: shaped<CategoryForm>({
      name: isString,
      parent: isString,
      color: isString,
      rules: listOf(isCategoryRule),
      isParentFolder: isFlag,
      weight: orNull(isNumber),
    }),
  }),
);

export const openFormFor = (list: readonly CategoryDef[], index: number): OpenForm => ({
  index,
  base: list[index],
  form: formFor(list[index]),
});

// Whether a kept form still edits what the stored list holds at its place.
export function formStillFits(list: readonly CategoryDef[], open: OpenForm): boolean {
  if (open.index === null) return open.base === null;
  const now = list[open.index];
  return now !== undefined && JSON.stringify(now) === JSON.stringify(open.base);
}

export function formFor(category: CategoryDef): CategoryForm {
  return {
    name: category.path[category.path.length - 1] ?? "",
    parent: joinPath(category.path.slice(0, -1)),
    color: category.color,
    rules: category.rules,
    isParentFolder: category.rules.length === 0,
    weight: category.weight,
  };
}

export const newCategoryForm = (): CategoryForm => ({
  name: "",
  parent: "",
  color: categoryPalette[0],
  rules: [],
  isParentFolder: false,
  weight: 0,
});

// Parent choices: every path but the edited category's own and its descendants', in list order.
export function parentChoices(list: readonly CategoryDef[], selected: number | null): string[] {
  const own = selected === null ? null : list[selected]?.path;
  return list
    .filter((c) => !own || !(samePath(c.path, own) || isDescendantPath(c.path, own)))
    .map((c) => joinPath(c.path));
}

// The path the form's parent text stands for. Names may hold "/" themselves, so the text is not
// split where a path can be found for it: the edited category's own parent while it is kept,
// else the entry the parent choice was made from.
function parentPath(list: readonly CategoryDef[], selected: number | null, parent: string) {
  if (parent === "") return [];
  const own = selected === null ? undefined : list[selected]?.path.slice(0, -1);
  if (own && joinPath(own) === parent) return own;
  const entry = list.find((c) => joinPath(c.path) === parent);
  return entry ? [...entry.path] : parent.split("/");
}

export type SaveOutcome =
  | { ok: true; list: CategoryDef[] }
  | {
      ok: false;
      errorKey: "settings.categories.errorNameRequired" | "settings.categories.errorReservedName";
    }
  | { ok: false; errorKey: "settings.categories.errorDuplicatePath"; path: string };

// Whether an entry other than the one at `self` has exactly this path. Stored lists may hold the
// same path twice (an import, a peer); such a path's descendants belong to every entry of it.
const pathKeptByOther = (list: readonly CategoryDef[], self: number, path: readonly string[]) =>
  list.some((c, i) => i !== self && samePath(c.path, path));

function editedList(list: readonly CategoryDef[], index: number, entry: CategoryDef) {
  const oldPath = list[index].path;
  const carry = !pathKeptByOther(list, index, oldPath);
  return list.map((c, i) =>
    i === index ? entry : carry ? { ...c, path: renamePath(c.path, oldPath, entry.path) } : c,
  );
}

// The list to send for the form: a new category goes last; an edited one keeps its place and
// carries its descendants to the new path, unless another entry still has the old path (then
// they stay with that one). A path that would land on one another entry already has is refused.
export function saveForm(
  list: readonly CategoryDef[],
  selected: number | null,
  form: CategoryForm,
): SaveOutcome {
  const name = form.name.trim();
  if (name === "") return { ok: false, errorKey: "settings.categories.errorNameRequired" };
  const path = [...parentPath(list, selected, form.parent), name];
  if (path.length === 1 && path[0] === RESERVED_CATEGORY) {
    return { ok: false, errorKey: "settings.categories.errorReservedName" };
  }
  const entry: CategoryDef = {
    path,
    color: form.color,
    rules: form.isParentFolder ? [] : form.rules,
    weight: form.weight,
  };
  const next =
    selected !== null && list[selected] ? editedList(list, selected, entry) : [...list, entry];
  // Only entries that change their path can collide; one left where it was (an edit of its
  // colour or rules, even of an entry whose path was stored twice) is saved as before.
  const moved = next.flatMap((c, i) =>
    i >= list.length || !samePath(c.path, list[i].path) ? [i] : [],
  );
  const clash = moved.find((i) =>
    next.some((c, j) => j !== i && !moved.includes(j) && samePath(c.path, next[i].path)),
  );
  if (clash !== undefined) {
    return {
      ok: false,
      errorKey: "settings.categories.errorDuplicatePath",
      path: joinPath(next[clash].path),
    };
  }
  return { ok: true, list: next };
}

// The list without the entry; its descendants go too unless another entry has the same path.
export function deleteCategory(list: readonly CategoryDef[], index: number): CategoryDef[] {
  const gone = list[index].path;
  const keep = pathKeptByOther(list, index, gone);
  return list.filter((c, i) => i !== index && (keep || !isDescendantPath(c.path, gone)));
}

// The form's rules with one more, unless the same rule is already there.
export function addRule(rules: readonly CategoryRule[], rule: CategoryRule): CategoryRule[] {
  const key = ruleKey(rule);
  return rules.some((r) => ruleKey(r) === key) ? [...rules] : [...rules, rule];
}
