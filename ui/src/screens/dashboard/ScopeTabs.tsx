import { useTranslation } from "react-i18next";
import type { Scope } from "../../lib/types";

const SCOPES: { value: Scope; key: string }[] = [
  { value: "all", key: "dashboard.scope.all" },
  { value: "this_device", key: "dashboard.scope.thisDevice" },
];

export function ScopeTabs({ importedCount, value, onChange }: { importedCount: number; value: Scope; onChange: (s: Scope) => void }) {
  const { t } = useTranslation();
  if (importedCount === 0) return null;
  return (
    <div
      role="tablist"
      aria-label={t("dashboard.scope.ariaLabel")}
      style={{
        display: "inline-flex",
        alignSelf: "flex-end",
        background: "var(--surface-soft)",
        border: "1px solid var(--hairline)",
        borderRadius: "var(--r-pill)",
        padding: 3,
      }}
    >
      {SCOPES.map((s) => {
        const selected = s.value === value;
        return (
          <button
            key={s.value}
            type="button"
            role="tab"
            aria-selected={selected}
            data-scope={s.value}
            onClick={() => onChange(s.value)}
            style={{
              border: "none",
              cursor: "pointer",
              fontSize: 13,
              fontWeight: 600,
              padding: "6px 16px",
              borderRadius: "var(--r-pill)",
              background: selected ? "var(--primary)" : "transparent",
              color: selected ? "var(--on-primary)" : "var(--muted)",
            }}
          >
            {t(s.key)}
          </button>
        );
      })}
    </div>
  );
}
