import type { CSSProperties } from "react";

/** The page header that stays at the top while the pane scrolls. */
export const STICKY_HEADER_STYLE: CSSProperties = {
  position: "sticky",
  top: 0,
  zIndex: 10,
  background: "var(--canvas)",
  borderBottom: "1px solid var(--hairline)",
  padding: "16px 24px 14px",
  display: "flex",
  flexDirection: "column",
  gap: 16,
};
