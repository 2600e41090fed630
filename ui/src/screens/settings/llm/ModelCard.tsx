// A catalogue model as a card: name, size, description, memory fit and one action button (and,
// on the settings screen, a delete button). Shared by the report tab and the first-run tour.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { RamFit } from "./modelCatalog";
import { type CatalogModel, formatSize, modelBytes } from "./modelCatalog";

const FIT_LOOK: Record<RamFit, { color: string; background: string }> = {
  comfortable: { color: "var(--success)", background: "#ECFDF5" },
  slow: { color: "var(--warning)", background: "#FFFBEB" },
  notRecommended: { color: "var(--danger)", background: "var(--danger-wash)" },
};

export const pillStyle = {
  fontSize: 11,
  fontWeight: 600,
  padding: "2px 8px",
  borderRadius: 999,
} as const;

export function ModelCard({
  model,
  fit,
  tag,
  gap,
  padding,
  children,
}: {
  model: CatalogModel;
  fit: RamFit | null;
  tag?: ReactNode;
  gap: number;
  padding: number;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <div
      className="km-model-card"
      data-model={model.id}
      data-fit={fit ?? ""}
      style={{
        display: "flex",
        flexDirection: "column",
        gap,
        border: "1px solid var(--hairline)",
        borderRadius: "var(--r-lg)",
        padding,
        background: "var(--surface-soft)",
        opacity: fit === "notRecommended" ? 0.55 : 1,
        transition: "opacity 120ms ease",
      }}
    >
      <div style={{ display: "flex", flexDirection: "column", gap: 2 }}>
        <div
          style={{ display: "flex", justifyContent: "space-between", alignItems: "center", gap: 8 }}
        >
          <span style={{ fontSize: 13.5, fontWeight: 600, color: "var(--ink)" }}>
            {model.displayName}
          </span>
          {tag}
        </div>
        <span
          className="km-model-card__size"
          style={{ fontSize: 11, fontFamily: "var(--font-mono)", color: "var(--muted)" }}
        >
          {model.paramSize} · {formatSize(modelBytes(model))}
        </span>
      </div>
      <span style={{ fontSize: 12, color: "var(--muted)", lineHeight: 1.5 }}>
        {t(model.descriptionKey)}
      </span>
      {fit && (
        <span
          className="km-model-card__fit"
          style={{ ...pillStyle, ...FIT_LOOK[fit], alignSelf: "flex-start" }}
        >
          {t(`settings.llm.badge.${fit}`)}
        </span>
      )}
      {children}
    </div>
  );
}
