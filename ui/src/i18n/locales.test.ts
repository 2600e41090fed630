import { describe, expect, it } from "vitest";

import de from "./locales/de";
import en from "./locales/en";
import es from "./locales/es";
import fr from "./locales/fr";
import it_ from "./locales/it";
import ja from "./locales/ja";
import ko from "./locales/ko";
import pt from "./locales/pt";
import zh from "./locales/zh";

type Table = { [key: string]: string | string[] | Table };

const PLACEHOLDER = /\{\{(\w+)\}\}/g;

function placeholders(text: string): string[] {
  return [...text.matchAll(PLACEHOLDER)].map((m) => m[1]).sort();
}

// Every way a translated table can drift from the reference one: a key missing, added or out
// of order, a text where a group belongs (or the reverse), a list of another length, a text
// with other placeholders or a broken one ("{name}", "{{ name }}"), an empty text.
function tableProblems(reference: Table, table: Table, path = ""): string[] {
  const problems: string[] = [];
  const refKeys = Object.keys(reference);
  const keys = Object.keys(table);
  for (const key of refKeys) if (!(key in table)) problems.push(`missing ${path}${key}`);
  for (const key of keys) if (!(key in reference)) problems.push(`extra ${path}${key}`);
  const common = refKeys.filter((k) => k in table);
  if (common.join() !== keys.filter((k) => k in reference).join()) {
    problems.push(`order of ${path || "the root"}`);
  }
  for (const key of common) {
    const where = path + key;
    const ref = reference[key];
    const value = table[key];
    if (Array.isArray(ref)) {
      if (!Array.isArray(value) || value.length !== ref.length) {
        problems.push(`list ${where}`);
      } else {
        value.forEach((item, i) => problems.push(...textProblems(ref[i], item, `${where}.${i}`)));
      }
    } else if (typeof ref === "string") {
      problems.push(...textProblems(ref, value, where));
    } else if (typeof value !== "object" || value === null || Array.isArray(value)) {
      problems.push(`group ${where}`);
    } else {
      problems.push(...tableProblems(ref, value, `${where}.`));
    }
  }
  return problems;
}

function textProblems(ref: string, value: unknown, where: string): string[] {
  if (typeof value !== "string") return [`text ${where}`];
  if (value.trim() === "") return [`empty ${where}`];
  const problems: string[] = [];
  if (placeholders(value).join() !== placeholders(ref).join())
    problems.push(`placeholders ${where}`);
  if (/[{}]/.test(value.replace(PLACEHOLDER, ""))) problems.push(`broken placeholder ${where}`);
  return problems;
}

const translations: [string, Table][] = [
  ["ja", ja],
  ["zh", zh],
  ["ko", ko],
  ["fr", fr],
  ["it", it_],
  ["de", de],
  ["es", es],
  ["pt", pt],
];

describe("translation tables", () => {
  it.each(translations)("%s has the key tree, placeholders and lists of en", (_, table) => {
    expect(tableProblems(en as Table, table)).toEqual([]);
  });

  it("the three list leaves hold 7, 3 and 3 texts", () => {
    const t = en as Table;
    const dashboard = t.dashboard as Table;
    const sections = ((t.settings as Table).llm as Table).sections as Table;
    const lists = [dashboard.weekdays, sections.defaultTitles, sections.candidates];
    expect(lists.map((list) => (Array.isArray(list) ? list.length : -1))).toEqual([7, 3, 3]);
  });

  it("the check itself notices each kind of drift", () => {
    const reference: Table = {
      a: "Hello {{name}}",
      g: { b: "x", c: ["1", "2"] },
      d: "plain",
    };
    const cases: [Table, string[]][] = [
      [{ a: "Hi {{name}}", g: { b: "y", c: ["3", "4"] }, d: "p" }, []],
      [{ a: "Hi", g: { b: "y", c: ["3", "4"] }, d: "p" }, ["placeholders a"]],
      [{ a: "Hi {{nom}}", g: { b: "y", c: ["3", "4"] }, d: "p" }, ["placeholders a"]],
      [
        { a: "Hi {name}", g: { b: "y", c: ["3", "4"] }, d: "p" },
        ["placeholders a", "broken placeholder a"],
      ],
      [{ a: "Hi {{name}}", g: { b: "y", c: ["3"] }, d: "p" }, ["list g.c"]],
      [{ a: "Hi {{name}}", g: { b: "y", c: ["3", "4"] } }, ["missing d"]],
      [{ a: "Hi {{name}}", g: { b: "y", c: ["3", "4"] }, d: "p", e: "?" }, ["extra e"]],
      [{ g: { b: "y", c: ["3", "4"] }, a: "Hi {{name}}", d: "p" }, ["order of the root"]],
      [{ a: "Hi {{name}}", g: "y", d: "p" }, ["group g"]],
      [{ a: "Hi {{name}}", g: { b: " ", c: ["3", "4"] }, d: "p" }, ["empty g.b"]],
    ];
    for (const [table, problems] of cases)
      expect(tableProblems(reference, table)).toEqual(problems);
  });
});
