import type { CSSProperties } from "react";

export interface PillTab<T extends string> {
  value: T;
  label: string;
}

/** A row of pill-shaped tabs; `dataName` names the data attribute that carries each tab's value. */
export function PillTabs<T extends string>({
  ariaLabel,
  tabs,
  value,
  onChange,
  dataName,
  style,
}: {
  ariaLabel: string;
  tabs: PillTab<T>[];
  value: T;
  onChange: (value: T) => void;
  dataName: string;
  style?: CSSProperties;
}) {
  return (
    <div
      role="tablist"
      aria-label={ariaLabel}
      style={{
        display: "inline-flex",
        background: "var(--surface-soft)",
        border: "1px solid var(--hairline)",
        borderRadius: "var(--r-pill)",
        padding: 3,
        ...style,
      }}
    >
      {tabs.map((tab) => {
        const selected = tab.value === value;
        return (
          <button
            key={tab.value}
            type="button"
            role="tab"
            aria-selected={selected}
            {...{ [`data-${dataName}`]: tab.value }}
            onClick={() => onChange(tab.value)}
            style={{
              border: "none",
              cursor: "pointer",
              fontFamily: "var(--font-body)",
              fontSize: 13,
              fontWeight: 600,
              padding: "6px 16px",
              borderRadius: "var(--r-pill)",
              background: selected ? "var(--primary)" : "transparent",
              color: selected ? "var(--on-primary)" : "var(--muted)",
            }}
          >
            {tab.label}
          </button>
        );
      })}
    </div>
  );
}
