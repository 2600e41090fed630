// Page tests switch to any language in the middle of a test and read its texts at once, so every
// table is registered before they run (the page itself loads a table when it is first chosen).
import { LANGUAGES, loadLanguage } from "../i18n";

await Promise.all(LANGUAGES.map(({ code }) => loadLanguage(code)));
