// The building blocks of the row-based settings tabs.
import { Children, Fragment, isValidElement, type CSSProperties, type ReactNode } from "react";

// The common look of a settings control.
export const controlStyle: CSSProperties = {
  boxSizing: "border-box",
  fontSize: 13,
  color: "var(--body)",
  background: "var(--surface-soft)",
  border: "1px solid var(--hairline)",
  borderRadius: "var(--r-md)",
  padding: "9px 12px",
  width: 280,
};

// East Asian wide characters, two columns each.
const WIDE_CHARACTER =
  /[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]/u;

// The least width of a control that shows `text` whole with the control's padding and border,
// within its row: in a wrapping row the control then takes a line of its own rather than cut
// its placeholder. Counted in columns of "0", wider than most letters of the body font.
export function widthForText(text: string): string {
  const columns = [...text].reduce((n, c) => n + (WIDE_CHARACTER.test(c) ? 2 : 1), 0);
  return `min(100%, calc(${columns}ch + 28px))`;
}

export function SettingsSection({
  title,
  sub,
  children,
}: {
  title: ReactNode;
  sub?: ReactNode;
  children?: ReactNode;
}) {
  // toArray already drops null, undefined and booleans.
  const rows = Children.toArray(children).filter((c) => c !== "");
  return (
    <section className="km-col-6">
      <div style={{ display: "flex", flexDirection: "column", gap: 3, paddingBottom: 8 }}>
        <h2
          style={{
            margin: 0,
            fontFamily: "var(--font-display)",
            fontSize: 20,
            fontWeight: 700,
            letterSpacing: "-0.01em",
            color: "var(--ink)",
          }}
        >
          {title}
        </h2>
        {sub && <div style={{ fontSize: 13, color: "var(--muted-soft)" }}>{sub}</div>}
      </div>
      <div style={{ display: "flex", flexDirection: "column" }}>
        {rows.map((row, i) => (
          <Fragment key={isValidElement(row) && row.key != null ? row.key : i}>
            {i > 0 && (
              <div aria-hidden="true" style={{ height: 1, background: "var(--hairline-soft)" }} />
            )}
            {row}
          </Fragment>
        ))}
      </div>
    </section>
  );
}

export function SettingsRow({
  title,
  desc,
  children,
}: {
  title: ReactNode;
  desc?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div
      style={{
        display: "flex",
        justifyContent: "space-between",
        alignItems: "center",
        gap: 16,
        padding: "16px 0",
      }}
    >
      <div style={{ display: "flex", flexDirection: "column", gap: 3, minWidth: 0 }}>
        <div style={{ fontSize: 13.5, fontWeight: 500, color: "var(--ink)" }}>{title}</div>
        {desc && <div style={{ fontSize: 12, color: "var(--muted)" }}>{desc}</div>}
      </div>
      {children}
    </div>
  );
}
