// The report configuration: length, purpose, up to eight sections (reordered by drag or by
// Alt+arrow keys), additional instructions, the prompt preview and the reset.
import { RotateCcw } from "lucide-react";
import type { CSSProperties, DragEvent, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../../components/Button";
import type { PromptBlock, ReportConfig } from "../../../lib/types";
import { SettingsRow, SettingsSection, controlStyle } from "../SettingsSection";
import { PromptPreview } from "./PromptPreview";
import {
  LIMITS,
  MAX_SECTIONS,
  codePointLength,
  sectionCandidates,
  type DropPosition,
} from "./reportConfigEdit";
import { SegmentedControl } from "./SegmentedControl";

export interface DropPlacement {
  targetIndex: number;
  position: DropPosition;
}

export interface ReportContentEditorProps {
  reportConfig: ReportConfig;
  sectionIds: number[];
  previewBlocks: PromptBlock[];
  saveError: string | null;
  draggingIndex: number | null;
  dropPlacement: DropPlacement | null;
  onPresetChange: (preset: ReportConfig["preset"]) => void;
  onPurposeChange: (purpose: ReportConfig["purpose"]) => void;
  onPurposeInstructionChange: (text: string) => void;
  onCustomInstructionsChange: (text: string) => void;
  onSectionTitleChange: (index: number, title: string) => void;
  onSectionInstructionChange: (index: number, text: string) => void;
  onSectionDelete: (index: number) => void;
  onSectionMove: (index: number, delta: -1 | 1) => void;
  onAddSection: (title?: string) => void;
  onResetToDefault: () => void;
  onDragStart: (index: number, e: DragEvent) => void;
  onDragEnd: () => void;
  onSectionDragOver: (index: number, e: DragEvent<HTMLDivElement>) => void;
  onSectionDrop: (index: number, e: DragEvent) => void;
}

const counter: CSSProperties = {
  fontFamily: "var(--font-mono)",
  color: "var(--muted)",
  textAlign: "right",
};

function WideRow({ title, desc, children }: { title: string; desc: string; children: ReactNode }) {
  return (
    <div style={{ padding: "16px 0", display: "flex", flexDirection: "column" }}>
      <div className="km-col-3">
        <div style={{ fontSize: 13.5, fontWeight: 500, color: "var(--ink)" }}>{title}</div>
        <div style={{ fontSize: 12, color: "var(--muted)" }}>{desc}</div>
      </div>
      {children}
    </div>
  );
}

export function ReportContentEditor(p: ReportContentEditorProps) {
  const { t } = useTranslation();
  const config = p.reportConfig;
  const total = config.sections.length;
  const atMax = total >= MAX_SECTIONS;
  const hint = ({ record: "hintRecord", report: "hintReport", custom: "hintCustom" } as const)[
    config.purpose
  ];

  return (
    <SettingsSection
      title={t("settings.llm.reportContentSection.title")}
      sub={t("settings.llm.reportContentSection.sub")}
    >
      {p.saveError && (
        <div
          role="alert"
          style={{
            fontSize: 12.5,
            color: "var(--danger)",
            background: "var(--danger-wash)",
            border: "1px solid var(--error)",
            borderRadius: "var(--r-sm)",
            padding: "8px 12px",
            margin: "8px 0",
          }}
        >
          {p.saveError}
        </div>
      )}
      <SettingsRow
        title={t("settings.llm.preset.rowTitle")}
        desc={t("settings.llm.preset.rowDesc")}
      >
        <SegmentedControl
          label={t("settings.llm.preset.rowTitle")}
          value={config.preset}
          onChange={p.onPresetChange}
          options={(["concise", "standard", "detailed"] as const).map((v) => ({
            value: v,
            label: t(`settings.llm.preset.${v}`),
          }))}
        />
      </SettingsRow>
      <div style={{ padding: "16px 0", display: "flex", flexDirection: "column" }}>
        <div
          style={{
            display: "flex",
            justifyContent: "space-between",
            alignItems: "flex-start",
            gap: 16,
          }}
        >
          <div className="km-col-3">
            <div style={{ fontSize: 13.5, fontWeight: 500, color: "var(--ink)" }}>
              {t("settings.llm.purpose.rowTitle")}
            </div>
            <div style={{ fontSize: 12, color: "var(--muted)" }}>
              {t("settings.llm.purpose.rowDesc")}
            </div>
          </div>
          <SegmentedControl
            label={t("settings.llm.purpose.rowTitle")}
            value={config.purpose}
            onChange={p.onPurposeChange}
            options={(["record", "report", "custom"] as const).map((v) => ({
              value: v,
              label: t(`settings.llm.purpose.${v}`),
            }))}
          />
        </div>
        <div style={{ fontSize: 11, color: "var(--muted)", marginTop: 6, lineHeight: 1.5 }}>
          {t(`settings.llm.purpose.${hint}`)}
        </div>
        {config.purpose === "custom" && (
          <div style={{ marginTop: 10, display: "flex", flexDirection: "column", gap: 2 }}>
            <input
              className="km-input"
              style={{ ...controlStyle, width: "100%" }}
              maxLength={LIMITS.purposeInstruction}
              placeholder={t("settings.llm.purpose.purposeInstructionPlaceholder")}
              aria-label={t("settings.llm.purpose.purposeInstructionAriaLabel")}
              value={config.purpose_instruction}
              onChange={(e) => p.onPurposeInstructionChange(e.target.value)}
            />
            <span style={{ ...counter, fontSize: 10 }}>
              {codePointLength(config.purpose_instruction)} / {LIMITS.purposeInstruction}
            </span>
          </div>
        )}
      </div>
      <WideRow
        title={t("settings.llm.sections.rowTitle")}
        desc={t("settings.llm.sections.rowDesc", { max: MAX_SECTIONS })}
      >
        <div style={{ display: "flex", flexDirection: "column", gap: 8, marginTop: 8 }}>
          {config.sections.map((section, i) => {
            const dragged = p.draggingIndex === i;
            const target = p.dropPlacement?.targetIndex === i ? p.dropPlacement.position : null;
            const inset =
              target === "before"
                ? "inset 0 2px 0 var(--primary)"
                : target === "after"
                  ? "inset 0 -2px 0 var(--primary)"
                  : "none";
            return (
              <div
                key={p.sectionIds[i]}
                className="km-section-card"
                data-section-card="true"
                tabIndex={0}
                aria-label={t("settings.llm.sections.cardAriaLabel", { n: i + 1, total })}
                aria-keyshortcuts="Alt+ArrowUp Alt+ArrowDown"
                onKeyDown={(e) => {
                  if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
                  e.preventDefault();
                  p.onSectionMove(i, e.key === "ArrowUp" ? -1 : 1);
                }}
                onDragOver={(e) => p.onSectionDragOver(i, e)}
                onDrop={(e) => p.onSectionDrop(i, e)}
                style={{
                  border: `1px solid ${target ? "var(--primary)" : "var(--hairline)"}`,
                  borderRadius: "var(--r-md)",
                  padding: "8px 10px",
                  background: dragged ? "var(--surface-soft)" : "var(--canvas)",
                  opacity: dragged ? 0.45 : 1,
                  boxShadow: inset,
                  transition:
                    "opacity 120ms ease, background 120ms ease, box-shadow 120ms ease, border-color 120ms ease",
                  outline: "none",
                }}
              >
                <div className="km-row-8">
                  <span
                    className="km-section-handle"
                    draggable
                    aria-hidden="true"
                    title={t("settings.llm.sections.dragTitle")}
                    onDragStart={(e) => p.onDragStart(i, e)}
                    onDragEnd={p.onDragEnd}
                    style={{
                      fontSize: 16,
                      color: "var(--muted)",
                      userSelect: "none",
                      cursor: p.draggingIndex !== null ? "grabbing" : "grab",
                    }}
                  >
                    ⠿
                  </span>
                  <input
                    className="km-input km-section-title"
                    style={{
                      flex: 1,
                      fontSize: 13,
                      fontWeight: 500,
                      background: "transparent",
                      border: "1px solid transparent",
                      borderRadius: "var(--r-sm)",
                      padding: "6px 8px",
                      color: "var(--ink)",
                      outline: "none",
                    }}
                    maxLength={LIMITS.title}
                    placeholder={t("settings.llm.sections.titlePlaceholder")}
                    aria-label={t("settings.llm.sections.titleAriaLabel", { n: i + 1 })}
                    value={section.title}
                    onChange={(e) => p.onSectionTitleChange(i, e.target.value)}
                  />
                  <button
                    type="button"
                    disabled={total <= 1}
                    aria-label={t("settings.llm.sections.deleteAriaLabel", {
                      title: section.title,
                    })}
                    onClick={() => p.onSectionDelete(i)}
                    style={{
                      fontSize: 12,
                      color: "var(--muted)",
                      background: "transparent",
                      border: "1px solid var(--hairline)",
                      borderRadius: "var(--r-sm)",
                      padding: "5px 9px",
                      whiteSpace: "nowrap",
                      cursor: total <= 1 ? "default" : "pointer",
                    }}
                  >
                    {t("common.delete")}
                  </button>
                </div>
                <div style={{ marginTop: 8, display: "flex", flexDirection: "column", gap: 2 }}>
                  <input
                    className="km-input"
                    style={{ ...controlStyle, width: "100%", fontSize: 12 }}
                    maxLength={LIMITS.instruction}
                    placeholder={t("settings.llm.sections.instructionPlaceholder")}
                    aria-label={t("settings.llm.sections.instructionAriaLabel", { n: i + 1 })}
                    value={section.instruction}
                    onChange={(e) => p.onSectionInstructionChange(i, e.target.value)}
                  />
                  <span style={{ ...counter, fontSize: 10 }}>
                    {codePointLength(section.instruction)} / {LIMITS.instruction}
                  </span>
                </div>
              </div>
            );
          })}
        </div>
        <div
          style={{
            display: "flex",
            justifyContent: "center",
            alignItems: "center",
            gap: 8,
            flexWrap: "wrap",
            marginTop: 10,
          }}
        >
          <button
            type="button"
            className="km-section-add"
            disabled={atMax}
            aria-label={t("settings.llm.sections.addBtnAriaLabel")}
            onClick={() => p.onAddSection()}
            style={{
              fontSize: 12,
              color: atMax ? "var(--muted)" : "var(--primary)",
              background: "transparent",
              border: `1px dashed ${atMax ? "var(--hairline)" : "var(--primary)"}`,
              borderRadius: "var(--r-md)",
              padding: "7px 12px",
              cursor: atMax ? "default" : "pointer",
              opacity: atMax ? 0.5 : 1,
            }}
          >
            {t("settings.llm.sections.addBtn")}
          </button>
          <span style={{ fontSize: 11, color: "var(--muted)" }}>
            {t("settings.llm.sections.candidateLabel")}
          </span>
          {sectionCandidates().map((title) => (
            <button
              key={title}
              type="button"
              className="km-section-chip"
              aria-label={title}
              disabled={atMax}
              onClick={() => p.onAddSection(title)}
              style={{
                fontSize: 11,
                color: atMax ? "var(--muted)" : "var(--ink)",
                background: "var(--surface-card)",
                border: "none",
                borderRadius: 999,
                padding: "5px 11px",
                cursor: atMax ? "default" : "pointer",
                opacity: atMax ? 0.5 : 1,
              }}
            >
              {title}
            </button>
          ))}
          {atMax && (
            <span style={{ fontSize: 11, color: "var(--muted)" }}>
              {t("settings.llm.sections.atMaxLabel", { max: MAX_SECTIONS })}
            </span>
          )}
        </div>
      </WideRow>
      <WideRow
        title={t("settings.llm.customInstructions.rowTitle")}
        desc={t("settings.llm.customInstructions.rowDesc")}
      >
        <textarea
          className="km-input"
          style={{
            marginTop: 8,
            width: "100%",
            minHeight: 80,
            resize: "vertical",
            fontSize: 13,
            lineHeight: 1.6,
            border: "1px solid var(--hairline)",
            borderRadius: "var(--r-md)",
            padding: "10px 12px",
            color: "var(--ink)",
            background: "var(--canvas)",
            boxSizing: "border-box",
            fontFamily: "var(--font-body)",
          }}
          maxLength={LIMITS.customInstructions}
          placeholder={t("settings.llm.customInstructions.placeholder")}
          aria-label={t("settings.llm.customInstructions.ariaLabel")}
          value={config.custom_instructions}
          onChange={(e) => p.onCustomInstructionsChange(e.target.value)}
        />
        <span style={{ ...counter, fontSize: 11, marginTop: 4 }}>
          {codePointLength(config.custom_instructions)} / {LIMITS.customInstructions}
        </span>
      </WideRow>
      <WideRow title={t("settings.llm.preview.rowTitle")} desc={t("settings.llm.preview.rowDesc")}>
        <div style={{ marginTop: 8 }}>
          <PromptPreview blocks={p.previewBlocks} />
        </div>
      </WideRow>
      <div style={{ display: "flex", justifyContent: "flex-end", marginTop: 8 }}>
        <Button
          size="sm"
          variant="danger-ghost"
          aria-label={t("settings.llm.resetBtnAriaLabel")}
          onClick={p.onResetToDefault}
        >
          <RotateCcw size={14} aria-hidden="true" />
          {t("settings.llm.resetBtn")}
        </Button>
      </div>
    </SettingsSection>
  );
}
