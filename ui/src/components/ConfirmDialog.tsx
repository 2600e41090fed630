import { TriangleAlert } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { resolveConfirm, type ConfirmRequest } from "../state/toastStore";
import { Button } from "./Button";
import { useFocusTrap } from "./useFocusTrap";

const OWN_ENTER = new Set(["BUTTON", "INPUT", "TEXTAREA", "SELECT"]);

export function ConfirmDialog({ request }: { request: ConfirmRequest | null }) {
  const { t } = useTranslation();
  const trap = useFocusTrap<HTMLDivElement>(request !== null);

  useEffect(() => {
    if (!request) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        resolveConfirm(false);
      } else if (e.key === "Enter") {
        const tag = (document.activeElement as HTMLElement | null)?.tagName ?? "";
        if (OWN_ENTER.has(tag)) return;
        e.preventDefault();
        resolveConfirm(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [request]);

  if (!request) return null;
  const warning = request.tone === "warning";
  return (
    <div className="km-modal-overlay" onClick={() => resolveConfirm(false)}>
      <div
        ref={trap}
        className="km-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="km-modal-title"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="km-modal__head">
          {warning && <TriangleAlert size={18} color="var(--warning)" aria-hidden="true" />}
          <h2 id="km-modal-title" className="km-modal__title">
            {request.title}
          </h2>
        </div>
        <p className="km-modal__msg">{request.message}</p>
        <div className="km-modal__actions">
          <Button size="sm" variant="secondary" onClick={() => resolveConfirm(false)}>
            {t("common.cancel")}
          </Button>
          <Button size="sm" variant={warning ? "danger" : "primary"} onClick={() => resolveConfirm(true)}>
            {t("common.ok")}
          </Button>
        </div>
      </div>
    </div>
  );
}
