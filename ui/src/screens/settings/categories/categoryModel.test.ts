import { describe, expect, it } from "vitest";

import type { CategoryDef, CategoryRule } from "../../../lib/types";
import {
  addRule,
  type CategoryForm,
  deleteCategory,
  formFor,
  isCostlyCategoryRegex,
  newCategoryForm,
  orderCategoryTree,
  paletteColorAt,
  parentChoices,
  saveForm,
} from "./categoryModel";
import { ruleTestOf } from "./useRuleTest";

const cat = (path: string, rules: CategoryRule[] = [], color = "#111111"): CategoryDef => ({
  path: path.split("/"),
  rules,
  color,
  weight: 0,
});
const paths = (list: CategoryDef[]) => list.map((c) => c.path.join("/"));
const rule = (value: string, extra: Partial<CategoryRule> = {}): CategoryRule => ({
  field: "app",
  match_type: "contains",
  value,
  ignore_case: true,
  ...extra,
});

describe("category tree", () => {
  it("lists children under their parents, orphans as roots, everything once", () => {
    const list = [cat("Work"), cat("Work/Dev"), cat("Play"), cat("Work/Mail")];
    expect(orderCategoryTree(list).map((i) => list[i].path.join("/"))).toEqual([
      "Work",
      "Work/Dev",
      "Work/Mail",
      "Play",
    ]);

    const orphans = [cat("A/B"), cat("C"), cat("A/B/D"), cat("C")];
    expect(orderCategoryTree(orphans)).toEqual([0, 2, 1, 3]);
  });

  it("offers every parent but the edited category and its descendants", () => {
    const list = [cat("Work"), cat("Work/Dev"), cat("Play"), cat("Play/Games")];
    expect(parentChoices(list, 2)).toEqual(["Work", "Work/Dev"]);
    expect(parentChoices(list, null)).toEqual(["Work", "Work/Dev", "Play", "Play/Games"]);
  });

  it("paletteColorAt wraps after seven colours", () => {
    expect([0, 6, 7, 9].map(paletteColorAt)).toEqual(["#3b82f6", "#374151", "#3b82f6", "#34d399"]);
  });
});

describe("saving the form", () => {
  it("carries descendants along on a rename and leaves look-alikes alone", () => {
    const list = [cat("Work", [rule("x")]), cat("Work/Dev"), cat("Working"), cat("Work/Dev/Api")];
    const form = { ...formFor(list[0]), name: " Job " };
    const saved = saveForm(list, 0, form);
    expect(saved.ok && paths(saved.list)).toEqual(["Job", "Job/Dev", "Working", "Job/Dev/Api"]);
  });

  // A path stored twice (an import, a peer): its descendants belong to both entries, so a
  // save may neither create such a pair nor take the children away from the entry left behind.
  it.each<[string, string[], number | null, Partial<CategoryForm>, string[] | string]>([
    ["a new top-level entry on a taken path", ["Work", "Work/Dev"], null, { name: "Work" }, "Work"],
    [
      "a new child on a taken path",
      ["Work", "Work/Dev"],
      null,
      { name: "Dev", parent: "Work" },
      "Work/Dev",
    ],
    ["a rename onto a taken path", ["Work", "Work/Dev", "Play"], 2, { name: "Work" }, "Work"],
    [
      "a new parent onto a taken path",
      ["Work", "Work/Dev", "Dev"],
      2,
      { parent: "Work" },
      "Work/Dev",
    ],
    [
      "a rename that carries a child onto a taken path",
      ["Work", "Work/Dev", "Job/Dev"],
      0,
      { name: "Job" },
      "Job/Dev",
    ],
    [
      "a rename of an entry stored twice moves it alone",
      ["Work", "Work/Dev", "Work"],
      2,
      { name: "Job" },
      ["Work", "Work/Dev", "Job"],
    ],
    [
      "a move of an entry stored twice leaves the children",
      ["Work", "Work/Dev", "Play", "Work"],
      3,
      { parent: "Play" },
      ["Work", "Work/Dev", "Play", "Play/Work"],
    ],
    [
      "an edit of an entry stored twice that keeps its path",
      ["Work", "Work/Dev", "Work"],
      2,
      { color: "#ec4899" },
      ["Work", "Work/Dev", "Work"],
    ],
  ])("%s", (_, list, selected, change, expected) => {
    const stored = list.map((p) => cat(p));
    const base = selected === null ? newCategoryForm() : formFor(stored[selected]);
    const saved = saveForm(stored, selected, { ...base, ...change });
    if (typeof expected === "string") {
      expect(saved).toEqual({
        ok: false,
        errorKey: "settings.categories.errorDuplicatePath",
        path: expected,
      });
    } else {
      expect(saved.ok && paths(saved.list)).toEqual(expected);
    }
  });

  it("moves a category with its children under a new parent", () => {
    const list = [cat("Work"), cat("Work/Dev"), cat("Play", [rule("p")]), cat("Play/Games")];
    const saved = saveForm(list, 2, { ...formFor(list[2]), parent: "Work/Dev" });
    expect(saved.ok && paths(saved.list)).toEqual([
      "Work",
      "Work/Dev",
      "Work/Dev/Play",
      "Work/Dev/Play/Games",
    ]);
  });

  it("keeps names that hold a slash whole when a child is saved or moved under them", () => {
    const list: CategoryDef[] = [
      { path: ["CI/CD"], rules: [], color: "#111111", weight: 0 },
      { path: ["CI/CD", "Jobs"], rules: [rule("jenkins")], color: "#111111", weight: 0 },
      { path: ["Ops"], rules: [rule("ops")], color: "#111111", weight: 0 },
      // An orphan whose parent entry is gone keeps its parent's name too.
      { path: ["a/b", "c"], rules: [rule("c")], color: "#111111", weight: 0 },
    ];
    const recoloured = saveForm(list, 1, { ...formFor(list[1]), color: "#ec4899" });
    expect(recoloured.ok && recoloured.list[1].path).toEqual(["CI/CD", "Jobs"]);
    expect(recoloured.ok && recoloured.list[1].color).toBe("#ec4899");
    const orphan = saveForm(list, 3, { ...formFor(list[3]), weight: 2 });
    expect(orphan.ok && orphan.list[3].path).toEqual(["a/b", "c"]);
    const moved = saveForm(list, 2, { ...formFor(list[2]), parent: parentChoices(list, 2)[0] });
    expect(moved.ok && moved.list[2].path).toEqual(["CI/CD", "Ops"]);
    const added = saveForm(list, null, { ...newCategoryForm(), name: "New", parent: "CI/CD" });
    expect(added.ok && added.list[4].path).toEqual(["CI/CD", "New"]);
  });

  it.each([
    ["   ", "", "settings.categories.errorNameRequired"],
    ["未分類", "", "settings.categories.errorReservedName"],
    [" 未分類 ", "", "settings.categories.errorReservedName"],
  ])("refuses the name %j", (name, parent, errorKey) => {
    expect(saveForm([], null, { ...newCategoryForm(), name, parent })).toEqual({
      ok: false,
      errorKey,
    });
  });

  it("appends a new category, allows the reserved name below a parent and drops the rules of a group", () => {
    const withRules = { ...newCategoryForm(), name: "未分類", parent: "Work", rules: [rule("a")] };
    const saved = saveForm([cat("Work")], null, withRules);
    expect(saved.ok && saved.list[1]).toEqual({
      path: ["Work", "未分類"],
      rules: [rule("a")],
      color: "#3b82f6",
      weight: 0,
    });
    const group = saveForm([], null, {
      ...withRules,
      parent: "",
      name: "G",
      isParentFolder: true,
      weight: null,
    });
    expect(group.ok && group.list[0]).toEqual({
      path: ["G"],
      rules: [],
      color: "#3b82f6",
      weight: null,
    });
  });

  it("opens a category without rules as a group", () => {
    expect(formFor(cat("A/B")).isParentFolder).toBe(true);
    expect(formFor(cat("A/B", [rule("x")]))).toMatchObject({
      name: "B",
      parent: "A",
      isParentFolder: false,
    });
  });

  it.each<[string, string[], number, string[]]>([
    [
      "the one entry of a path with all its descendants",
      ["Work", "Work/Dev", "Working", "Work/Dev/Api", "Play"],
      0,
      ["Working", "Play"],
    ],
    [
      "the later of a path stored twice alone",
      ["Work", "Work/Dev", "Work/Office", "Play", "Work"],
      4,
      ["Work", "Work/Dev", "Work/Office", "Play"],
    ],
    [
      "the earlier of a path stored twice alone",
      ["Work", "Work/Dev", "Play", "Work"],
      0,
      ["Work/Dev", "Play", "Work"],
    ],
    [
      "a child stored twice alone",
      ["Work", "Work/Dev", "Work/Dev/Api", "Work/Dev"],
      1,
      ["Work", "Work/Dev/Api", "Work/Dev"],
    ],
  ])("deletes %s", (_, list, index, expected) => {
    expect(
      paths(
        deleteCategory(
          list.map((p) => cat(p)),
          index,
        ),
      ),
    ).toEqual(expected);
  });

  it("adds a rule once; the other ignore-case setting is another rule", () => {
    const once = addRule(addRule([], rule("Slack")), rule("Slack"));
    expect(once).toHaveLength(1);
    expect(addRule(once, rule("Slack", { ignore_case: false }))).toHaveLength(2);
  });
});

describe("rule tester", () => {
  it("matches when any one rule does and names the first rule left out", () => {
    expect(ruleTestOf(["no_match", "match"])).toEqual({
      matched: true,
      refused: null,
      failure: null,
    });
    expect(ruleTestOf([])).toMatchObject({ matched: false, refused: null });
    expect(ruleTestOf(["no_match", "invalid", "costly"])).toMatchObject({
      matched: false,
      refused: "invalid",
    });
  });
});

describe("costly category patterns", () => {
  it.each([
    [String.raw`\pL{300}x1`, true],
    [String.raw`\p{L}{120}`, true],
    [String.raw`\PL{200,}`, true],
    [String.raw`[\pL\d]{2,140}`, true],
    [String.raw`(?:\pL|\pN){111}`, true],
    [String.raw`^[\pL\pN ]{1,60} - Figma$`, false],
    [String.raw`\p{L}{30}`, false],
    [String.raw`(?:\pL|\pN){20}`, false],
    [String.raw`\pL{4}`, false],
    [String.raw`\pL+\s\pL+`, false],
    [String.raw`\w{300}`, false],
    [String.raw`x{1000}`, false],
    [String.raw`[a-z\]]{300}`, false],
    [String.raw`\\pL{300}`, false],
    ["(VS ?Code|Visual Studio)", false],
  ])("isCostlyCategoryRegex(%j) is %s", (pattern, costly) =>
    expect(isCostlyCategoryRegex(pattern)).toBe(costly),
  );
});
