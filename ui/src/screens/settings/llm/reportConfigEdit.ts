// The report configuration as the editor changes it: sections with stable identities, the moves
// of drag and keyboard, the limits and the defaults of the current language.
import { t, tList } from "../../../i18n";
import type { ReportConfig, SectionDef } from "../../../lib/types";
import { isString, listOf, oneOf, shaped } from "../../../state/keptShape";

export const MAX_SECTIONS = 8;
export const LIMITS = {
  title: 40,
  instruction: 200,
  purposeInstruction: 200,
  customInstructions: 1000,
};

const JA_DEFAULT_TITLES = ["今日の流れ", "取り組んだこと", "所見"];
const JA_CANDIDATES = ["次のアクション", "ふりかえり", "共有事項"];

export const codePointLength = (text: string): number => [...text].length;

export function defaultReportConfig(): ReportConfig {
  return {
    preset: "standard",
    purpose: "record",
    purpose_instruction: "",
    sections: tList("settings.llm.sections.defaultTitles", JA_DEFAULT_TITLES).map((title) => ({
      title,
      instruction: "",
    })),
    custom_instructions: "",
  };
}

export const sectionCandidates = (): string[] =>
  tList("settings.llm.sections.candidates", JA_CANDIDATES);

export const newSectionTitle = (): string => t("settings.llm.sections.newSectionTitle");

// A configuration kept while the page was gone, accepted back only in its own shape.
export const isReportConfig = shaped<ReportConfig>({
  preset: oneOf("concise", "standard", "detailed"),
  purpose: oneOf("record", "report", "custom"),
  purpose_instruction: isString,
  sections: listOf(shaped<SectionDef>({ title: isString, instruction: isString })),
  custom_instructions: isString,
});

// Saved only while every title has something in it.
export const savable = (config: ReportConfig): boolean =>
  config.sections.every((s) => s.title.trim() !== "");

// Sections and their identities move together.
export interface Sections {
  sections: SectionDef[];
  ids: number[];
}

export function moveTo(list: Sections, from: number, to: number): Sections {
  if (
    from === to ||
    to < 0 ||
    to >= list.sections.length ||
    from < 0 ||
    from >= list.sections.length
  ) {
    return list;
  }
  const sections = [...list.sections];
  const ids = [...list.ids];
  const [section] = sections.splice(from, 1);
  const [id] = ids.splice(from, 1);
  sections.splice(to, 0, section);
  ids.splice(to, 0, id);
  return { sections, ids };
}

// Alt+ArrowUp / Alt+ArrowDown: a swap with the neighbour, nothing past either end.
export const moveBy = (list: Sections, index: number, delta: -1 | 1): Sections =>
  moveTo(list, index, index + delta);

export type DropPosition = "before" | "after";

// Where a dragged section lands when dropped before or after a card; null when it stays put.
export function dropDestination(
  dragged: number,
  target: number,
  position: DropPosition,
): number | null {
  const insertAt = position === "after" ? target + 1 : target;
  const destination = dragged < insertAt ? insertAt - 1 : insertAt;
  return destination === dragged ? null : destination;
}
