// The modal frame of the triage dialogs: a dim overlay that closes the dialog when clicked
// outside the panel or on Escape; the focus stays inside the panel.
import type { CSSProperties, ReactNode } from "react";
import { useFocusTrap } from "../../../components/useFocusTrap";

export function TriageDialog({
  label,
  width,
  scroll = false,
  onClose,
  children,
}: {
  label: string;
  width: number;
  scroll?: boolean;
  onClose: () => void;
  children: ReactNode;
}) {
  const trap = useFocusTrap<HTMLDivElement>(true, onClose);
  const panel: CSSProperties = {
    background: "var(--canvas)",
    borderRadius: "var(--r-lg)",
    border: "1px solid var(--hairline)",
    padding: 24,
    width,
    maxWidth: "calc(100vw - 48px)",
    boxShadow: "0 8px 32px rgba(0,0,0,0.18)",
    display: "flex",
    flexDirection: "column",
    gap: 16,
    boxSizing: "border-box",
    ...(scroll ? { maxHeight: "calc(100vh - 96px)", overflowY: "auto" } : {}),
  };
  return (
    <div
      onClick={onClose}
      style={{
        position: "fixed",
        inset: 0,
        background: "rgba(0,0,0,0.4)",
        zIndex: 1000,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      <div
        ref={trap}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        style={panel}
        onClick={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}

export const dialogTitleStyle: CSSProperties = {
  margin: 0,
  fontFamily: "var(--font-display)",
  fontSize: 15,
  fontWeight: 700,
  color: "var(--ink)",
};
