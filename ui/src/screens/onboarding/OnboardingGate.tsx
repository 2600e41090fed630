// Shows the first-run tour: by itself at page start while it was never completed, and whenever
// the general tab asks for it again.
import { useEffect } from "react";
import { ipcClient } from "../../lib/ipcClient";
import { openTour, useTourOpen } from "../../state/tourStore";
import { OnboardingTour } from "./OnboardingTour";

export function OnboardingGate() {
  const open = useTourOpen();
  useEffect(() => {
    let live = true;
    ipcClient.getSettings().then(
      (settings) => {
        if (live && settings.onboarding_completed !== true) openTour();
      },
      (reason) => console.error("onboarding: failed to read settings", reason),
    );
    return () => {
      live = false;
    };
  }, []);
  return open ? <OnboardingTour /> : null;
}
