import type { CSSProperties, ReactNode } from "react";

export interface CardProps {
  title?: ReactNode;
  sub?: ReactNode;
  children?: ReactNode;
  style?: CSSProperties;
  headerGap?: number;
  fullHeight?: boolean;
}

export function Card({
  title,
  sub,
  children,
  style,
  headerGap = 16,
  fullHeight = true,
}: CardProps) {
  return (
    <section
      style={{
        background: "var(--canvas)",
        border: "1px solid var(--hairline)",
        borderRadius: "var(--r-lg)",
        padding: 20,
        ...(fullHeight ? { display: "flex", flexDirection: "column", height: "100%" } : {}),
        ...style,
      }}
    >
      {(title || sub) && (
        <div
          style={{
            display: "flex",
            justifyContent: "space-between",
            alignItems: "center",
            gap: 8,
            marginBottom: headerGap,
          }}
        >
          <h3
            style={{
              margin: 0,
              fontFamily: "var(--font-display)",
              fontSize: 15,
              fontWeight: 600,
              color: "var(--ink)",
            }}
          >
            {title}
          </h3>
          {sub && <span style={{ fontSize: 12, color: "var(--muted-soft)" }}>{sub}</span>}
        </div>
      )}
      {children}
    </section>
  );
}
