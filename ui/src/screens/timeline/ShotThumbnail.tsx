import { ImageOff } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { formatClock } from "../../lib/dates";
import type { ScreenshotItem } from "../../lib/types";

export function ShotThumbnail({ shot, onClick }: { shot: ScreenshotItem; onClick: () => void }) {
  const { t } = useTranslation();
  const [failed, setFailed] = useState(false);
  const time = formatClock(Math.floor(shot.captured_at / 1000));
  return (
    <button
      type="button"
      aria-label={t("timeline.screenshotAriaLabel", { time })}
      onClick={onClick}
      data-shot={shot.id}
      style={{
        width: 48,
        height: 30,
        padding: 0,
        overflow: "hidden",
        background: failed ? "var(--surface-card)" : "var(--surface-soft)",
        border: "1px solid var(--hairline)",
        borderRadius: "var(--r-sm)",
        cursor: "pointer",
        display: "inline-flex",
        alignItems: "center",
        justifyContent: "center",
        color: "var(--muted)",
      }}
    >
      {failed ? (
        <>
          <ImageOff size={14} aria-hidden="true" />
          <span
            style={{
              position: "absolute",
              width: 1,
              height: 1,
              overflow: "hidden",
              clip: "rect(0 0 0 0)",
            }}
          >
            {t("timeline.imageNotAvailable")}
          </span>
        </>
      ) : (
        <img
          src={shot.src}
          alt={t("timeline.screenshotAlt", { time })}
          loading="lazy"
          onError={() => setFailed(true)}
          style={{ width: "100%", height: "100%", objectFit: "cover" }}
        />
      )}
    </button>
  );
}
