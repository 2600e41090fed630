// The translation tables, registered once when the script loads: Japanese first, English as the
// fallback of every key another table lacks.
import i18n, { type ParseKeys } from "i18next";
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
  resources: Object.fromEntries(LANGUAGES.map(({ code }) => [code, { translation: tables[code] }])),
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

// The key of a text of the English table (the table every other one follows): a key that is not
// there fails to compile, here and in every `t` of react-i18next (see i18next.d.ts).
export type TranslationKey = ParseKeys<"translation">;

// The rest of each key below a group, for helpers that put the group's path in front:
// KeysUnder<"app.nav"> is "dashboard" | "timeline" | ….
export type KeysUnder<Group extends string> = TranslationKey extends infer Key
  ? Key extends `${Group}.${infer Rest}`
    ? Rest
    : never
  : never;

// The dotted paths of the English table's lists.
type ListPaths<T> = {
  [K in keyof T & string]: T[K] extends readonly string[]
    ? K
    : T[K] extends string
      ? never
      : `${K}.${ListPaths<T[K]>}`;
}[keyof T & string];
export type ListKey = ListPaths<typeof en>;

// What the page's helpers take to translate: the `t` of a component or the one below.
export type Translate = (key: TranslationKey, values?: Record<string, unknown>) => string;

// The untyped call into i18next behind the typed wrappers below.
const translate = i18n.t as unknown as (key: string, options: Record<string, unknown>) => unknown;

// Translation outside components: reads the current language at the moment of the call.
export const t: Translate = (key, values) => translate(key, values ?? {}) as string;

// A list leaf, or the caller's fallback when the table does not give a list.
export function tList(key: ListKey, fallback: readonly string[]): string[] {
  const value = translate(key, { returnObjects: true });
  return Array.isArray(value) ? (value as string[]) : [...fallback];
}

export default i18n;
