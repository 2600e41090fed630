// The page's toasts and its one confirmation question, drawn from the toast store.
import { ConfirmDialog } from "../components/ConfirmDialog";
import { ToastStack } from "../components/ToastStack";
import { dismissToast, resolveConfirm, useToastState } from "../state/toastStore";

export function ToastHost() {
  const { toasts, confirm } = useToastState();
  return (
    <>
      <ToastStack toasts={toasts} onDismiss={dismissToast} />
      <ConfirmDialog request={confirm} onAnswer={resolveConfirm} />
    </>
  );
}
