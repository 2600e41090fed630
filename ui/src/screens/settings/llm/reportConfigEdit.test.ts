import { afterEach, describe, expect, it } from "vitest";

import { applyLanguage } from "../../../i18n";
import {
  codePointLength,
  defaultReportConfig,
  dropDestination,
  moveBy,
  sectionCandidates,
} from "./reportConfigEdit";

afterEach(() => applyLanguage("ja"));

const sections = (...titles: string[]) => ({
  sections: titles.map((title) => ({ title, instruction: "" })),
  ids: titles.map((_, i) => i),
});

describe("report content editing", () => {
  it.each([
    // dragged, target, position, destination
    [1, 0, "after", null], // onto the lower half of the card right above
    [1, 2, "before", null], // onto the upper half of the card right below
    [1, 1, "before", null],
    [1, 1, "after", null],
    [0, 2, "after", 2],
    [0, 2, "before", 1],
    [2, 0, "before", 0],
    [2, 0, "after", 1],
  ] as const)("dragging %i onto %i (%s) lands at %s", (dragged, target, position, destination) => {
    expect(dropDestination(dragged, target, position)).toBe(destination);
  });

  it("moves a section with its identity and not past either end", () => {
    const list = sections("a", "b", "c");
    expect(moveBy(list, 0, -1)).toBe(list);
    expect(moveBy(list, 2, 1)).toBe(list);
    const moved = moveBy(list, 0, 1);
    expect([moved.sections.map((s) => s.title), moved.ids]).toEqual([
      ["b", "a", "c"],
      [1, 0, 2],
    ]);
  });

  it("counts code points, so an emoji is one", () => {
    expect(codePointLength("📊📊")).toBe(2);
    expect("📊📊".length).toBe(4);
  });

  it.each([
    ["en", ["Today's Overview", "What I Worked On", "Observations"], "Next Actions"],
    ["ja", ["今日の流れ", "取り組んだこと", "所見"], "次のアクション"],
    ["de", ["Tagesübersicht", "Woran ich gearbeitet habe", "Beobachtungen"], "Nächste Schritte"],
  ])("builds the defaults and suggestions of %s", (lang, titles, firstCandidate) => {
    applyLanguage(lang);
    expect(defaultReportConfig()).toEqual({
      preset: "standard",
      purpose: "record",
      purpose_instruction: "",
      sections: titles.map((title) => ({ title, instruction: "" })),
      custom_instructions: "",
    });
    expect(sectionCandidates()[0]).toBe(firstCandidate);
  });
});
