// A row of options of which one is chosen; choosing the chosen one reports it again.
export function SegmentedControl<T extends string>({
  options,
  value,
  onChange,
  label,
}: {
  options: { label: string; value: T }[];
  value: T;
  onChange: (value: T) => void;
  label?: string;
}) {
  return (
    <div
      role="group"
      aria-label={label}
      // 280 px, or wider when the labels need it (German ones do), never spilling out of the row.
      style={{
        minWidth: 280,
        width: "max-content",
        display: "flex",
        gap: 3,
        padding: 3,
        background: "var(--surface-card)",
        borderRadius: "var(--r-md)",
        boxSizing: "border-box",
      }}
    >
      {options.map((o) => {
        const selected = o.value === value;
        return (
          <button
            key={o.value}
            type="button"
            aria-pressed={selected}
            onClick={() => onChange(o.value)}
            style={{
              flex: 1,
              fontSize: 12,
              border: "none",
              padding: "6px 0",
              borderRadius: "var(--r-sm)",
              textAlign: "center",
              whiteSpace: "nowrap",
              cursor: "pointer",
              background: selected ? "var(--canvas)" : "transparent",
              color: selected ? "var(--ink)" : "var(--muted)",
              fontWeight: selected ? 600 : 400,
              boxShadow: selected ? "0 1px 2px rgba(0,0,0,.08)" : "none",
            }}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}
