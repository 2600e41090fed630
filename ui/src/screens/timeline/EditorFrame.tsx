// The frame of the timeline's editors: a modal panel over a light backdrop; Escape or a click on
// the backdrop itself cancels. A failed save shows its error inside the panel, where it is seen:
// the screen's error line lies behind the backdrop.
import type { CSSProperties, ReactNode } from "react";
import { Button } from "../../components/Button";
import { useFocusTrap } from "../../components/useFocusTrap";

export const fieldStyle: CSSProperties = {
  padding: "6px 10px",
  borderRadius: "var(--r-md)",
  border: "1px solid var(--hairline)",
  fontSize: 13,
  color: "var(--ink)",
  background: "var(--canvas)",
  outline: "none",
};

export function Field({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label style={{ display: "flex", flexDirection: "column", gap: 4 }}>
      <span style={{ fontSize: 12, fontWeight: 500, color: "var(--muted)" }}>{label}</span>
      {children}
    </label>
  );
}

// An editor's title with what it is for after a dash, in the muted tone (none when empty).
export function titleWith(title: string, aside: string | null | undefined): ReactNode {
  return (
    <>
      {title}
      {aside && <span style={{ color: "var(--muted)", fontWeight: 400 }}>{` — ${aside}`}</span>}
    </>
  );
}

export function EditorFrame({
  title,
  label,
  onCancel,
  error = null,
  children,
}: {
  title: ReactNode;
  label: string;
  onCancel: () => void;
  error?: string | null;
  children: ReactNode;
}) {
  const trap = useFocusTrap<HTMLDivElement>(true, onCancel);
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={label}
      onClick={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
      style={{
        position: "fixed",
        inset: 0,
        background: "rgba(0,0,0,0.3)",
        zIndex: 1000,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      <div
        ref={trap}
        style={{
          background: "var(--canvas)",
          borderRadius: "var(--r-lg)",
          padding: 24,
          width: "90%",
          minWidth: 340,
          maxWidth: 480,
          display: "flex",
          flexDirection: "column",
          gap: 16,
          boxShadow: "0 8px 32px rgba(0,0,0,0.16)",
        }}
      >
        <h2 style={{ margin: 0, fontSize: 16, fontWeight: 600, color: "var(--ink)" }}>{title}</h2>
        {error && (
          <div
            role="alert"
            data-role="dialog-error"
            style={{ fontSize: 13, color: "var(--error)", overflowWrap: "anywhere" }}
          >
            {error}
          </div>
        )}
        {children}
      </div>
    </div>
  );
}

/** The editor's closing row: Cancel, then the confirming button. */
export function EditorActions({
  cancelLabel,
  confirmLabel,
  onCancel,
  onConfirm,
  confirmDisabled = false,
}: {
  cancelLabel: string;
  confirmLabel: string;
  onCancel: () => void;
  onConfirm: () => void;
  confirmDisabled?: boolean;
}) {
  return (
    <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
      <Button size="sm" variant="secondary" onClick={onCancel}>
        {cancelLabel}
      </Button>
      <Button size="sm" variant="primary" disabled={confirmDisabled} onClick={onConfirm}>
        {confirmLabel}
      </Button>
    </div>
  );
}
