// Transient messages and the one pending confirmation of the page.
import { createStore, useStore } from "./store";

export type ToastKind = "success" | "info" | "error";

export interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
}

export interface ConfirmRequest {
  title: string;
  message: string;
  tone?: "warning";
}

interface PendingConfirm extends ConfirmRequest {
  answer: (ok: boolean) => void;
}

export interface ToastState {
  toasts: Toast[];
  confirm: PendingConfirm | null;
}

export const toastStore = createStore<ToastState>({ toasts: [], confirm: null });
let nextId = 1;

export function showToast(message: string, kind: ToastKind = "info"): number {
  const id = nextId++;
  const s = toastStore.get();
  toastStore.set({ ...s, toasts: [...s.toasts, { id, message, kind }] });
  return id;
}

export function dismissToast(id: number): void {
  const s = toastStore.get();
  if (!s.toasts.some((t) => t.id === id)) return;
  toastStore.set({ ...s, toasts: s.toasts.filter((t) => t.id !== id) });
}

// Resolves true when the user confirms; a request replaced by a newer one is answered false.
export function askConfirm(request: ConfirmRequest): Promise<boolean> {
  if (toastStore.get().confirm) resolveConfirm(false);
  return new Promise((resolve) => {
    toastStore.set({ ...toastStore.get(), confirm: { ...request, answer: resolve } });
  });
}

export function resolveConfirm(ok: boolean): void {
  const pending = toastStore.get().confirm;
  if (!pending) return;
  toastStore.set({ ...toastStore.get(), confirm: null });
  pending.answer(ok);
}

export const useToastState = () => useStore(toastStore);
