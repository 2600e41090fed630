// The seven palette colours as round buttons; the one equal to `value` (any letter case) is marked.
import { Check } from "lucide-react";
import { useTranslation } from "react-i18next";
import { categoryPalette, sameColor } from "./categoryModel";

export function PaletteSwatches({
  value,
  onPick,
  gap = 10,
  animated = true,
}: {
  value: string;
  onPick: (color: string) => void;
  gap?: number;
  animated?: boolean;
}) {
  const { t } = useTranslation();
  return (
    <div style={{ display: "flex", gap, flexWrap: "wrap" }}>
      {categoryPalette.map((color, i) => {
        const chosen = sameColor(color, value);
        return (
          <button
            key={color}
            type="button"
            aria-label={t("settings.categories.colorAriaLabel", { n: i + 1 })}
            aria-pressed={chosen}
            onClick={() => onPick(color)}
            onKeyDown={(e) => {
              if (e.key === " " || e.key === "Enter") {
                e.preventDefault();
                onPick(color);
              }
            }}
            style={{
              width: 24,
              height: 24,
              borderRadius: "50%",
              border: "none",
              padding: 0,
              cursor: "pointer",
              background: color,
              display: "inline-flex",
              alignItems: "center",
              justifyContent: "center",
              boxShadow: chosen ? "0 0 0 2px var(--canvas), 0 0 0 4px var(--ink)" : "none",
              transition: animated ? "box-shadow 120ms ease" : undefined,
            }}
          >
            {chosen && <Check size={14} color="#fff" aria-hidden="true" />}
          </button>
        );
      })}
    </div>
  );
}
