import { TriangleAlert } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "./Button";
import { useFocusTrap } from "./useFocusTrap";

const OWN_ENTER = new Set(["BUTTON", "INPUT", "TEXTAREA", "SELECT"]);

export interface ConfirmQuestion {
  title: string;
  message: string;
  tone?: "warning";
}

// The pending question, or nothing; every way out answers it once through onAnswer.
export function ConfirmDialog({
  request,
  onAnswer,
}: {
  request: ConfirmQuestion | null;
  onAnswer: (ok: boolean) => void;
}) {
  const { t } = useTranslation();
  const trap = useFocusTrap<HTMLDivElement>(request !== null, () => onAnswer(false));

  useEffect(() => {
    if (!request) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Enter") {
        const tag = (document.activeElement as HTMLElement | null)?.tagName ?? "";
        if (OWN_ENTER.has(tag)) return;
        e.preventDefault();
        onAnswer(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [request, onAnswer]);

  if (!request) return null;
  const warning = request.tone === "warning";
  return (
    <div className="km-modal-overlay" onClick={() => onAnswer(false)}>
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
          <Button size="sm" variant="secondary" onClick={() => onAnswer(false)}>
            {t("common.cancel")}
          </Button>
          <Button size="sm" variant={warning ? "danger" : "primary"} onClick={() => onAnswer(true)}>
            {t("common.ok")}
          </Button>
        </div>
      </div>
    </div>
  );
}
