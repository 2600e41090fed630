import type { CSSProperties } from "react";

// The look shared by the dashboard's boxes.
export const panelStyle: CSSProperties = {
  background: "var(--canvas)",
  border: "1px solid var(--hairline)",
  borderRadius: "var(--r-lg)",
  padding: 20,
};
