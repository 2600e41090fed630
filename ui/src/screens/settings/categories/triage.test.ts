import { describe, expect, it } from "vitest";

import type { CategoryDef, CategorySuggestion, UncategorizedItem } from "../../../lib/types";
import {
  assignClash,
  assignedList,
  canApplyAssign,
  formatHoursMinutes,
  openAssignForm,
  reviewedList,
  splitNewPath,
} from "./triage";

const item = (
  kind: UncategorizedItem["kind"],
  value: string,
  app: string | null = null,
): UncategorizedItem => ({
  kind,
  value,
  app,
  seconds: 60,
});
const cat = (path: string, withRule = true): CategoryDef => ({
  path: path.split("/"),
  rules: withRule ? [{ field: "app", match_type: "contains", value: path, ignore_case: true }] : [],
  color: "#111111",
  weight: 0,
});
const suggestion = (
  path: string,
  value: string,
  extra: Partial<CategorySuggestion> = {},
): CategorySuggestion => ({
  kind: "app",
  value,
  suggested_path: path.split("/"),
  is_new: true,
  rule: { field: "app", match_type: "contains", value, ignore_case: true },
  confidence: null,
  ...extra,
});

describe("triage", () => {
  it.each([
    [0, "0m"],
    [59, "0m"],
    [3600, "1h 0m"],
    [3900, "1h 5m"],
    [36000 + 59 * 60 + 59, "10h 59m"],
  ])("formatHoursMinutes(%i) = %s", (seconds, text) => {
    expect(formatHoursMinutes(seconds)).toBe(text);
  });

  it("opens in new mode when no category has rules, else on the first that has", () => {
    expect(openAssignForm(item("app", "Figma"), [cat("Group", false)])).toMatchObject({
      mode: "new",
      leafPath: "",
    });
    const form = openAssignForm(item("title", "Spec", "Docs"), [
      cat("Group", false),
      cat("Work/Dev"),
    ]);
    expect(form).toMatchObject({ mode: "existing", leafPath: "Work/Dev", color: "#3b82f6" });
    expect(form.rule).toEqual({
      field: "title",
      match_type: "contains",
      value: "Spec",
      ignore_case: true,
    });
  });

  it.each([
    ["A / / B", ["A", "B"], true],
    ["未分類", ["未分類"], false],
    [" 未分類 /Sub", ["未分類", "Sub"], true],
    [" / ", [], false],
  ])("new path %j", (text, pieces, applicable) => {
    expect(splitNewPath(text)).toEqual(pieces);
    const form = { ...openAssignForm(item("app", "x"), []), newPath: text };
    expect(canApplyAssign(form)).toBe(applicable);
  });

  it("needs a value that is not blank", () => {
    const form = openAssignForm(item("app", "x"), [cat("Dev")]);
    expect(canApplyAssign({ ...form, rule: { ...form.rule, value: "  " } })).toBe(false);
  });

  it("appends the untrimmed rule to every category of the chosen path", () => {
    const list = [cat("Dev"), cat("Mail"), cat("Dev")];
    const form = openAssignForm(item("app", " Code "), list);
    const saved = assignedList(list, form);
    expect(saved.map((c) => c.rules.length)).toEqual([2, 1, 2]);
    expect(saved[2].rules[1].value).toBe(" Code ");
    const created = assignedList(list, {
      ...form,
      mode: "new",
      newPath: "A / / B",
      color: "#ec4899",
    });
    expect(created[3]).toEqual({
      path: ["A", "B"],
      rules: [form.rule],
      color: "#ec4899",
      weight: 0,
    });
  });

  it.each([
    ["new", " Work / Dev ", "Work/Dev"],
    ["new", "Work", "Work"],
    ["new", "Work/Dev/Api", null],
    ["new", "Dev", null],
    ["existing", "Work", null],
  ] as const)("a %s category at %j clashes with %j", (mode, newPath, clash) => {
    const list = [cat("Work", false), cat("Work/Dev")];
    const form = { ...openAssignForm(item("app", "x"), list), mode, newPath };
    expect(assignClash(list, form)).toBe(clash);
  });
});

describe("suggestion review", () => {
  it("gives new categories the palette colour of the list's length and merges the same path", () => {
    const nine = Array.from({ length: 9 }, (_, i) => cat(`C${i}`));
    const out = reviewedList(
      nine,
      [suggestion("New/A", " a "), suggestion("New/B", "b"), suggestion("New/A", "c")],
      [true, true, true],
    );
    expect(out.ok).toBe(true);
    if (!out.ok) return;
    expect(
      out.list.slice(9).map((c) => [c.path.join("/"), c.color, c.rules.map((r) => r.value)]),
    ).toEqual([
      ["New/A", "#34d399", ["a", "c"]],
      ["New/B", "#ec4899", ["b"]],
    ]);
  });

  it("skips unchecked and blank suggestions and adds to an existing category", () => {
    const list = [cat("Dev")];
    const out = reviewedList(
      list,
      [suggestion("Dev", "vim"), suggestion("X", "  "), suggestion("Y", "y")],
      [true, true, false],
    );
    expect(out.ok && out.list.map((c) => [c.path.join("/"), c.rules.length])).toEqual([["Dev", 2]]);
    expect(list[0].rules).toHaveLength(1);
  });

  it("refuses a group target, naming each refused path once", () => {
    const list = [cat("Work", false), cat("Work/Dev")];
    const out = reviewedList(
      list,
      [suggestion("Work", "a"), suggestion("Work", "b"), suggestion("Work/Dev", "c")],
      [true, true, true],
    );
    expect(out).toEqual({ ok: false, refusedPaths: ["Work"] });
  });
});
