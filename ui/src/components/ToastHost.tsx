import { CircleAlert, CircleCheck, Info, X, type LucideIcon } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { dismissToast, useToastState, type Toast, type ToastKind } from "../state/toastStore";
import { ConfirmDialog } from "./ConfirmDialog";

export const TOAST_KINDS: Record<ToastKind, { color: string; icon: LucideIcon; role: "status" | "alert"; ms: number }> = {
  success: { color: "var(--success)", icon: CircleCheck, role: "status", ms: 4000 },
  info: { color: "var(--primary)", icon: Info, role: "status", ms: 4000 },
  error: { color: "var(--error)", icon: CircleAlert, role: "alert", ms: 7000 },
};

function ToastItem({ toast }: { toast: Toast }) {
  const { t } = useTranslation();
  const kind = TOAST_KINDS[toast.kind] ?? TOAST_KINDS.info;
  useEffect(() => {
    const timer = setTimeout(() => dismissToast(toast.id), kind.ms);
    return () => clearTimeout(timer);
  }, [toast.id, kind.ms]);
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
      <button type="button" className="km-toast__close" aria-label={t("common.close")} onClick={() => dismissToast(toast.id)}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

export function ToastStack({ toasts }: { toasts: Toast[] }) {
  if (!toasts.length) return null;
  return (
    <div className="km-toaster" aria-live="polite">
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} />
      ))}
    </div>
  );
}

export function ToastHost() {
  const { toasts, confirm } = useToastState();
  return (
    <>
      <ToastStack toasts={toasts} />
      <ConfirmDialog request={confirm} />
    </>
  );
}
