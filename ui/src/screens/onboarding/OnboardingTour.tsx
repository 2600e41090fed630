// The first-run tour: six steps in a modal dialog. Every way out (Skip, Escape, Get started, the
// category editor button) finishes it the same way.
import { useCallback, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { Button } from "../../components/Button";
import { useFocusTrap } from "../../components/useFocusTrap";
import { useRecording } from "../../layout/useRecording";
import { finishTour, resetFinishGuard } from "./finishTour";
import { OnboardingModelStep } from "./OnboardingModelStep";

const STEPS = ["welcome", "recording", "categories", "report", "llm", "done"] as const;
const TOTAL = STEPS.length;

export function OnboardingTour() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { recording, toggle } = useRecording();
  const [step, setStep] = useState(0);
  const [busy, setBusyState] = useState(false);
  const busyRef = useRef(false);
  const trap = useFocusTrap<HTMLDivElement>(true, () => {
    if (!busyRef.current) finishTour();
  });

  // A new showing may save once again.
  useState(() => resetFinishGuard());

  const setBusy = useCallback((value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  }, []);

  const name = STEPS[step];
  let action: ReactNode = null;
  if (name === "recording") {
    action = (
      <Button size="sm" variant="primary" disabled={recording} onClick={() => toggle(true)}>
        {t(recording ? "onboarding.recording.alreadyOn" : "onboarding.recording.turnOn")}
      </Button>
    );
  } else if (name === "categories") {
    action = (
      <Button
        size="sm"
        variant="primary"
        onClick={() => finishTour(() => navigate("/settings/categories"))}
      >
        {t("onboarding.categories.open")}
      </Button>
    );
  } else if (name === "llm") {
    action = <OnboardingModelStep onBusyChange={setBusy} />;
  }

  return (
    <div className="km-modal-overlay">
      <div
        ref={trap}
        className="km-onboard"
        role="dialog"
        aria-modal="true"
        aria-labelledby="km-onboard-title"
        data-step={step + 1}
      >
        <div className="km-onboard__body">
          <h2 id="km-onboard-title" className="km-onboard__title">
            {t(`onboarding.${name}.title`)}
          </h2>
          <p className="km-onboard__text">{t(`onboarding.${name}.body`)}</p>
          {action && <div style={{ marginTop: 16 }}>{action}</div>}
        </div>
        <div className="km-onboard__footer">
          <span className="km-onboard__step">
            {t("onboarding.common.step", { current: step + 1, total: TOTAL })}
          </span>
          <div className="km-onboard__nav">
            <Button size="sm" variant="secondary" disabled={busy} onClick={() => finishTour()}>
              {t("onboarding.common.skip")}
            </Button>
            {step > 0 && (
              <Button
                size="sm"
                variant="secondary"
                disabled={busy}
                onClick={() => setStep((s) => Math.max(0, s - 1))}
              >
                {t("onboarding.common.back")}
              </Button>
            )}
            {step < TOTAL - 1 ? (
              <Button
                size="sm"
                variant="primary"
                disabled={busy}
                onClick={() => setStep((s) => Math.min(TOTAL - 1, s + 1))}
              >
                {t("onboarding.common.next")}
              </Button>
            ) : (
              <Button size="sm" variant="primary" onClick={() => finishTour()}>
                {t("onboarding.done.start")}
              </Button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
