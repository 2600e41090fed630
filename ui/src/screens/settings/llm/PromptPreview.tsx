// The system prompt a report run would send for the edited configuration, block by block, with
// the data block the page always adds last.
import type { CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import type { KeysUnder } from "../../../i18n";
import type { PromptBlock } from "../../../lib/types";

const LOOK: Record<
  PromptBlock["kind"] | "data",
  {
    border: string;
    background: string;
    color: string;
    tag: KeysUnder<"settings.llm.preview">;
    tagColor: string;
  }
> = {
  lock: {
    border: "var(--warning)",
    background: "#FFFBEB",
    color: "#7A5B12",
    tag: "blockLockTag",
    tagColor: "var(--warning)",
  },
  config: {
    border: "var(--primary)",
    background: "var(--primary-wash)",
    color: "var(--primary-pressed)",
    tag: "blockConfigTag",
    tagColor: "var(--primary)",
  },
  custom: {
    border: "var(--success)",
    background: "#ECFDF5",
    color: "#065F46",
    tag: "blockCustomTag",
    tagColor: "var(--success)",
  },
  data: {
    border: "#C4C7CE",
    background: "var(--surface-soft)",
    color: "var(--muted)",
    tag: "dataBlockTag",
    tagColor: "var(--muted)",
  },
};

function Block({ kind, text }: { kind: keyof typeof LOOK; text: string }) {
  const { t } = useTranslation();
  const look = LOOK[kind];
  const box: CSSProperties = {
    fontFamily: "var(--font-mono)",
    fontSize: 12,
    lineHeight: 1.65,
    whiteSpace: "pre-wrap",
    borderLeft: `3px solid ${look.border}`,
    padding: "9px 11px",
    borderRadius: "var(--r-sm)",
    background: look.background,
    color: look.color,
  };
  return (
    <div className="km-prompt-block" data-kind={kind} style={box}>
      <div
        style={{
          fontFamily: "var(--font-body)",
          fontSize: 10,
          fontWeight: 600,
          marginBottom: 5,
          color: look.tagColor,
        }}
      >
        {t(`settings.llm.preview.${look.tag}`)}
      </div>
      {text.trim()}
    </div>
  );
}

const LEGEND = [
  ["var(--warning)", "legendLock"],
  ["var(--primary)", "legendConfig"],
  ["var(--success)", "legendCustom"],
  ["var(--hairline)", "legendData"],
] as const;

export function PromptPreview({ blocks }: { blocks: PromptBlock[] }) {
  const { t } = useTranslation();
  return (
    <div className="km-col-6">
      <div
        className="km-prompt-preview"
        style={{
          border: "1px solid var(--hairline)",
          borderRadius: "var(--r-md)",
          overflow: "hidden",
        }}
      >
        <div
          style={{
            padding: "9px 12px",
            background: "var(--surface-card)",
            borderBottom: "1px solid var(--hairline)",
            display: "flex",
            justifyContent: "space-between",
            alignItems: "center",
          }}
        >
          <span style={{ fontSize: 12, fontWeight: 600 }}>
            {t("settings.llm.preview.headerPrompt")}
          </span>
          <span style={{ display: "flex", gap: 10, fontSize: 10, color: "var(--muted)" }}>
            {LEGEND.map(([color, key]) => (
              <span key={key} style={{ display: "inline-flex", alignItems: "center", gap: 4 }}>
                <span style={{ width: 8, height: 8, borderRadius: 2, background: color }} />
                {t(`settings.llm.preview.${key}`)}
              </span>
            ))}
          </span>
        </div>
        <div
          style={{
            padding: 12,
            background: "var(--canvas)",
            display: "flex",
            flexDirection: "column",
            gap: 8,
          }}
        >
          {blocks.length === 0 ? (
            <span style={{ fontSize: 12, fontFamily: "var(--font-mono)", color: "var(--muted)" }}>
              {t("settings.llm.preview.loading")}
            </span>
          ) : (
            blocks.map((b, i) => (
              <Block key={i} kind={b.kind in LOOK ? b.kind : "config"} text={b.text} />
            ))
          )}
          <Block kind="data" text={t("settings.llm.preview.dataBlockBody")} />
        </div>
      </div>
      <span style={{ fontSize: 10, color: "var(--muted)" }}>
        {t("settings.llm.preview.footerNote")}
      </span>
    </div>
  );
}
