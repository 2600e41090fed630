// The translation tables, registered once when the script loads: Japanese first, English as the
// fallback of every key another table lacks.
import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import de from "./locales/de";
import en from "./locales/en";
import es from "./locales/es";
import fr from "./locales/fr";
import it from "./locales/it";
import ja from "./locales/ja";
import ko from "./locales/ko";
import pt from "./locales/pt";
import zh from "./locales/zh";

export const LANGUAGES = [
  { code: "ja", label: "日本語" },
  { code: "en", label: "English" },
  { code: "zh", label: "中文" },
  { code: "ko", label: "한국어" },
  { code: "fr", label: "Français" },
  { code: "it", label: "Italiano" },
  { code: "de", label: "Deutsch" },
  { code: "es", label: "Español" },
  { code: "pt", label: "Português" },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]["code"];

const tables: Record<LanguageCode, object> = { ja, en, zh, ko, fr, it, de, es, pt };

void i18n.use(initReactI18next).init({
  resources: Object.fromEntries(
    LANGUAGES.map(({ code }) => [code, { translation: tables[code] }]),
  ),
  lng: "ja",
  fallbackLng: "en",
  supportedLngs: LANGUAGES.map((l) => l.code),
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
});

// Switches the page's language and the document's lang attribute together.
export function applyLanguage(code: string): void {
  void i18n.changeLanguage(code);
  document.documentElement.lang = code;
}

// Translation outside components: reads the current language at the moment of the call.
export const t = (key: string, values?: Record<string, unknown>): string =>
  i18n.t(key, values ?? {}) as string;

// A list leaf, or the caller's fallback when the table does not give a list.
export function tList(key: string, fallback: readonly string[]): string[] {
  const value = i18n.t(key, { returnObjects: true }) as unknown;
  return Array.isArray(value) ? (value as string[]) : [...fallback];
}

export default i18n;
