import { CircleAlert, CircleCheck, Info, X, type LucideIcon } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";

export type ToastKind = "success" | "info" | "error";

// One transient message as the stack shows it.
export interface ToastView {
  id: number;
  message: string;
  kind: ToastKind;
}

type Dismiss = (id: number) => void;

export const TOAST_KINDS: Record<
  ToastKind,
  { color: string; icon: LucideIcon; role: "status" | "alert"; ms: number }
> = {
  success: { color: "var(--success)", icon: CircleCheck, role: "status", ms: 4000 },
  info: { color: "var(--primary)", icon: Info, role: "status", ms: 4000 },
  error: { color: "var(--error)", icon: CircleAlert, role: "alert", ms: 7000 },
};

function ToastItem({ toast, onDismiss }: { toast: ToastView; onDismiss: Dismiss }) {
  const { t } = useTranslation();
  const kind = TOAST_KINDS[toast.kind] ?? TOAST_KINDS.info;
  useEffect(() => {
    const timer = setTimeout(() => onDismiss(toast.id), kind.ms);
    return () => clearTimeout(timer);
  }, [toast.id, kind.ms, onDismiss]);
  const Icon = kind.icon;
  return (
    <div
      className="km-toast"
      role={kind.role}
      data-kind={toast.kind}
      style={{ ["--km-toast-color" as string]: kind.color }}
    >
      <Icon size={16} color={kind.color} style={{ flexShrink: 0 }} aria-hidden="true" />
      <span className="km-toast__msg">{toast.message}</span>
      <button
        type="button"
        className="km-toast__close"
        aria-label={t("common.close")}
        onClick={() => onDismiss(toast.id)}
      >
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

// The dismiss function must keep its identity across renders, or every toast's timer restarts.
export function ToastStack({
  toasts,
  onDismiss,
}: {
  toasts: readonly ToastView[];
  onDismiss: Dismiss;
}) {
  if (!toasts.length) return null;
  return (
    <div className="km-toaster" aria-live="polite">
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} onDismiss={onDismiss} />
      ))}
    </div>
  );
}
