// Filled in with its own rows; until then the tab only loads the settings it will show.
import { SettingsLoader } from "../../state/SettingsLoader";

export function CollectionSettings() {
  return <SettingsLoader>{() => null}</SettingsLoader>;
}
