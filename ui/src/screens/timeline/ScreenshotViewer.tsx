import { ChevronLeft, ChevronRight, X } from "lucide-react";
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { useAnimatedClose } from "../../components/useAnimatedClose";
import { useFocusTrap } from "../../components/useFocusTrap";
import { formatClock } from "../../lib/dates";
import type { ScreenshotItem } from "../../lib/types";

export interface ScreenshotViewerProps {
  shot: ScreenshotItem;
  group: ScreenshotItem[];
  groupIndex: number;
  onPrev: () => void;
  onNext: () => void;
  onClose: () => void;
}

export function ScreenshotViewer({
  shot,
  group,
  groupIndex,
  onPrev,
  onNext,
  onClose,
}: ScreenshotViewerProps) {
  const { t } = useTranslation();
  const { closing, requestClose } = useAnimatedClose(onClose);
  const trap = useFocusTrap<HTMLDivElement>(true, requestClose);
  const shown = group[groupIndex] ?? shot;
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [shown.src]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "ArrowLeft" && groupIndex > 0) onPrev();
      else if (e.key === "ArrowRight" && groupIndex < group.length - 1) onNext();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onPrev, onNext, groupIndex, group.length]);

  const time = formatClock(Math.floor(shown.captured_at / 1000));
  return createPortal(
    <div
      className={`km-modal-overlay${closing ? " km-modal-overlay--closing" : ""}`}
      role="dialog"
      aria-modal="true"
      aria-label={t("timeline.modalAriaLabel")}
      onClick={(e) => {
        if (e.target === e.currentTarget) requestClose();
      }}
      style={{ background: "rgba(0,0,0,0.55)", zIndex: 1000 }}
    >
      <div
        ref={trap}
        className={`km-modal-panel${closing ? " km-modal-panel--closing" : ""}`}
        style={{
          background: "var(--surface-card)",
          borderRadius: "var(--r-lg)",
          padding: 24,
          width: "100%",
          maxWidth: "min(96vw, 1400px)",
          maxHeight: "94vh",
          overflowY: "auto",
          boxShadow: "0 24px 64px rgba(0,0,0,0.28)",
        }}
      >
        <div
          style={{
            display: "flex",
            justifyContent: "space-between",
            alignItems: "center",
            marginBottom: 12,
          }}
        >
          <div style={{ fontSize: 14 }}>
            <span style={{ color: "var(--body)", fontWeight: 600 }}>{time}</span>
            {shown.app && (
              <span style={{ color: "var(--muted)", fontWeight: 400, marginLeft: 8 }}>
                {shown.app}
              </span>
            )}
            {shown.title && (
              <span
                style={{ color: "var(--muted)", fontWeight: 400, marginLeft: 6 }}
              >{`— ${shown.title}`}</span>
            )}
          </div>
          <Button
            variant="ghost"
            size="sm"
            iconOnly
            aria-label={t("timeline.modalClose")}
            onClick={requestClose}
          >
            <X size={16} aria-hidden="true" />
          </Button>
        </div>
        {failed ? (
          <div
            style={{
              height: 160,
              display: "flex",
              alignItems: "center",
              justifyContent: "center",
              borderRadius: "var(--r-md)",
              background: "var(--surface-soft)",
              color: "var(--muted)",
              fontSize: 13,
              border: "1px solid var(--hairline)",
            }}
          >
            {t("timeline.modalImageError")}
          </div>
        ) : (
          <img
            src={shown.src}
            alt={t("timeline.modalImageAlt", { time })}
            onError={() => setFailed(true)}
            style={{
              width: "100%",
              maxHeight: "78vh",
              objectFit: "contain",
              borderRadius: "var(--r-md)",
              display: "block",
            }}
          />
        )}
        {shown.analysis && (
          <p style={{ marginTop: 12, fontSize: 13, color: "var(--body)" }}>{shown.analysis}</p>
        )}
        {group.length > 1 && (
          <div
            style={{
              display: "flex",
              justifyContent: "center",
              alignItems: "center",
              gap: 8,
              marginTop: 12,
            }}
          >
            <Button
              variant="ghost"
              size="sm"
              iconOnly
              aria-label={t("timeline.modalPrevMonitor")}
              disabled={groupIndex <= 0}
              onClick={onPrev}
            >
              <ChevronLeft size={16} aria-hidden="true" />
            </Button>
            <span style={{ fontSize: 12, color: "var(--muted)" }} data-role="position">
              {groupIndex + 1} / {group.length}
            </span>
            <Button
              variant="ghost"
              size="sm"
              iconOnly
              aria-label={t("timeline.modalNextMonitor")}
              disabled={groupIndex >= group.length - 1}
              onClick={onNext}
            >
              <ChevronRight size={16} aria-hidden="true" />
            </Button>
          </div>
        )}
      </div>
    </div>,
    document.body,
  );
}
