// Keeps keyboard focus inside a dialog while it is active, and gives it back afterwards. With
// onEscape, the Escape key closes the dialog. When dialogs stack (a confirmation over an editor),
// only the one opened last answers the keys.
import { useEffect, useRef } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// WebKitGTK reports Shift+Tab (the ISO_Left_Tab key) as key "Unidentified" with code "Tab".
export const isTabKey = (e: Pick<KeyboardEvent, "key" | "code">) =>
  e.key === "Tab" || e.code === "Tab";

const openTraps: object[] = [];

export function useFocusTrap<T extends HTMLElement = HTMLDivElement>(
  active: boolean,
  onEscape?: () => void,
) {
  const ref = useRef<T>(null);
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    const container = ref.current;
    if (!active || !container) return;
    const self = {};
    openTraps.push(self);
    const previous = document.activeElement as HTMLElement | null;
    const focusables = () => Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE));
    focusables()[0]?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (openTraps[openTraps.length - 1] !== self || e.defaultPrevented) return;
      if (e.key === "Escape") {
        // Escape during input composition only ends the composition.
        if (e.isComposing || !escape.current) return;
        e.preventDefault();
        escape.current();
        return;
      }
      if (!isTabKey(e)) return;
      const list = focusables();
      if (!list.length) return;
      const first = list[0];
      const last = list[list.length - 1];
      const current = document.activeElement as HTMLElement | null;
      const inside = current !== null && container.contains(current);
      if (e.shiftKey && (!inside || current === first)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (!inside || current === last)) {
        e.preventDefault();
        first.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      openTraps.splice(openTraps.indexOf(self), 1);
      previous?.focus?.();
    };
  }, [active]);
  return ref;
}
