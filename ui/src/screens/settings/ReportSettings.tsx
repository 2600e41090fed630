// Filled in with its own screen; until then the route shows an empty tab.
export function ReportSettings() {
  return null;
}
