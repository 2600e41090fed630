// The translation tables: Japanese, the first language, and English, the fallback of every key
// another table lacks, are registered when the script loads; each other table loads the first
// time its language is chosen.
import i18n, { type ParseKeys } from "i18next";
import { initReactI18next } from "react-i18next";
import en from "./locales/en";
import ja from "./locales/ja";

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

type LoadedTable = { default: object };

const laterTables: Record<Exclude<LanguageCode, "ja" | "en">, () => Promise<LoadedTable>> = {
  zh: () => import("./locales/zh"),
  ko: () => import("./locales/ko"),
  fr: () => import("./locales/fr"),
  it: () => import("./locales/it"),
  de: () => import("./locales/de"),
  es: () => import("./locales/es"),
  pt: () => import("./locales/pt"),
};

void i18n.use(initReactI18next).init({
  resources: { ja: { translation: ja }, en: { translation: en } },
  lng: "ja",
  fallbackLng: "en",
  supportedLngs: LANGUAGES.map((l) => l.code),
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
});

// Registers the table of a language unless it is there; an unknown code has none to load (the
// switch falls back to English, as it always did).
export async function loadLanguage(code: string): Promise<void> {
  if (i18n.hasResourceBundle(code, "translation") || !Object.hasOwn(laterTables, code)) return;
  const table = await laterTables[code as keyof typeof laterTables]();
  i18n.addResourceBundle(code, "translation", table.default);
}

// The language asked for last: a table that arrives after a later choice does not switch back.
let chosen = "";

// Switches the page's language and the document's lang attribute together: at once when the
// table is there, otherwise as soon as it has loaded, so no text shows in the fallback meanwhile.
export function applyLanguage(code: string): void {
  chosen = code;
  const switchTo = () => {
    if (chosen !== code) return;
    void i18n.changeLanguage(code);
    document.documentElement.lang = code;
  };
  if (i18n.hasResourceBundle(code, "translation")) {
    switchTo();
    return;
  }
  loadLanguage(code).then(switchTo, (reason) => {
    console.error(`i18n: failed to load the ${code} table`, reason);
    switchTo();
  });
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
