// The categories as an indented tree; a row opens its category in the editor.
import { Plus } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { CategoryDef } from "../../../lib/types";
import { orderCategoryTree } from "./categoryModel";

export const panelStyle = {
  background: "var(--canvas)",
  border: "1px solid var(--hairline)",
  borderRadius: "var(--r-lg)",
} as const;

export function CategoryListPanel({
  categories,
  selected,
  onOpen,
  onAdd,
}: {
  categories: CategoryDef[];
  selected: number | null;
  onOpen: (index: number) => void;
  onAdd: () => void;
}) {
  const { t } = useTranslation();
  return (
    <div style={panelStyle} className="km-category-list">
      <div
        style={{
          display: "flex",
          alignItems: "center",
          justifyContent: "space-between",
          padding: "13px 16px",
        }}
      >
        <span style={{ fontSize: 13.5, fontWeight: 600, color: "var(--ink)" }}>
          {t("settings.categories.listTitle")}
        </span>
        <span
          className="km-category-count"
          style={{
            fontSize: 11,
            fontWeight: 600,
            padding: "2px 8px",
            borderRadius: 999,
            background: "var(--surface-card)",
            color: "var(--muted)",
          }}
        >
          {categories.length}
        </span>
      </div>
      <div style={{ height: 1, background: "var(--hairline)" }} />
      <div style={{ display: "flex", flexDirection: "column", padding: "6px 0" }}>
        {categories.length === 0 && (
          <div style={{ padding: "10px 16px", fontSize: 13, color: "var(--muted)" }}>
            {t("settings.categories.emptyList")}
          </div>
        )}
        {orderCategoryTree(categories).map((i) => {
          const c = categories[i];
          const active = i === selected;
          return (
            <button
              key={i}
              type="button"
              className="km-category-row"
              data-path={c.path.join("/")}
              aria-current={active ? "true" : undefined}
              onClick={() => onOpen(i)}
              style={{
                display: "flex",
                alignItems: "center",
                gap: 8,
                border: "none",
                textAlign: "left",
                cursor: "pointer",
                padding: `7px 12px 7px ${(c.path.length - 1) * 16 + 10}px`,
                background: active ? "var(--surface-card)" : "transparent",
                color: active ? "var(--ink)" : "var(--body)",
                fontWeight: active ? 700 : 400,
                fontSize: 13,
              }}
            >
              <span
                style={{
                  width: 9,
                  height: 9,
                  borderRadius: "50%",
                  background: c.color,
                  flex: "none",
                }}
              />
              <span style={{ overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
                {c.path[c.path.length - 1]}
              </span>
            </button>
          );
        })}
      </div>
      <div style={{ height: 1, background: "var(--hairline)" }} />
      <button
        type="button"
        onClick={onAdd}
        style={{
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          gap: 6,
          width: "100%",
          border: "none",
          background: "transparent",
          color: "var(--primary)",
          fontSize: 13,
          fontWeight: 600,
          padding: "11px 16px",
          cursor: "pointer",
        }}
      >
        <Plus size={14} aria-hidden="true" />
        {t("settings.categories.addBtn")}
      </button>
    </div>
  );
}
