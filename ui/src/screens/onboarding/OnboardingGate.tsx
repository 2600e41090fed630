// The first-run tour gate: the tour itself is mounted here once it exists.
export function OnboardingGate() {
  return null;
}
