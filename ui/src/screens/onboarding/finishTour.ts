// Ending a showing of the tour: closes it and stores that it was seen, once per showing.
import { failureMessage } from "../../lib/errors";
import { ipcClient } from "../../lib/ipcClient";
import { showToast } from "../../state/toastStore";
import { closeTour } from "../../state/tourStore";

let finished = false;

// Called when the tour dialog mounts: a new showing may finish again.
export function resetFinishGuard(): void {
  finished = false;
}

export function finishTour(before?: () => void): void {
  if (finished) return;
  finished = true;
  before?.();
  closeTour();
  ipcClient
    .updateSettings({ onboarding_completed: true })
    .catch((reason) => showToast(failureMessage(reason), "error"));
}
