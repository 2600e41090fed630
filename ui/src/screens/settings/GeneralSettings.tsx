// Filled in with its own rows; until then the tab only loads the settings it will show.
import { SettingsLoader } from "../../state/SettingsLoader";

export function GeneralSettings() {
  return <SettingsLoader>{() => null}</SettingsLoader>;
}
