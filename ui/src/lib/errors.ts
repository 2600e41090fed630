// A failed command carries one text: the error code, a colon and the message.
import { rejectionText } from "../host";
import type { Translate, TranslationKey } from "../i18n";

export const KNOWN_ERROR_CODES = [
  "DB_ERROR",
  "MIGRATION_ERROR",
  "SERIALIZATION_ERROR",
  "OTHER",
  "OLLAMA_ERROR",
  "OLLAMA_UNAVAILABLE",
  "NO_ACTIVITY",
  "MODEL_MISSING",
  "GENERATION_TIMEOUT",
  "GENERATION_IN_PROGRESS",
  "CANCELLED",
  "GENERATION_FAILED",
  "ENGINE_MISSING",
] as const;

export type ErrorCode = (typeof KNOWN_ERROR_CODES)[number];

export interface CommandError {
  code: ErrorCode | null;
  message: string;
}

export const ERROR_TEXT_KEYS: Partial<Record<ErrorCode, TranslationKey>> = {
  NO_ACTIVITY: "common.errors.noActivity",
  OLLAMA_UNAVAILABLE: "common.errors.ollamaUnavailable",
  GENERATION_IN_PROGRESS: "common.errors.generationInProgress",
  CANCELLED: "common.errors.cancelled",
};

export function parseCommandError(reason: unknown): CommandError {
  const text = rejectionText(reason);
  const colon = text.indexOf(":");
  if (colon > 0) {
    const code = text.slice(0, colon);
    if ((KNOWN_ERROR_CODES as readonly string[]).includes(code)) {
      return { code: code as ErrorCode, message: text.slice(colon + 1) };
    }
  }
  return { code: null, message: text };
}

// A message the back end writes in its one language, and the page's text for it. The named
// groups of the pattern fill the text's values; the group named by `inner` is itself a message
// that may be known. A message is known only whole, so one with more in it shows as it came.
interface KnownMessage {
  pattern: RegExp;
  key: TranslationKey;
  inner?: string;
}

// The messages of the codes that carry a text; also how a failure stored as text alone (the
// last failure of a day's report) shows which code it had.
const CODE_MESSAGES: Partial<Record<ErrorCode, KnownMessage>> = {
  NO_ACTIVITY: { pattern: /^この日の記録がありません$/, key: "common.errors.noActivity" },
  OLLAMA_UNAVAILABLE: {
    pattern: /^(?:Ollama|LLM サーバ) を起動できません$/,
    key: "common.errors.ollamaUnavailable",
  },
  GENERATION_IN_PROGRESS: {
    pattern: /^日報を生成中です$/,
    key: "common.errors.generationInProgress",
  },
  MODEL_MISSING: {
    pattern: /^モデル (?<model>.+) を取得してください$/s,
    key: "common.errors.modelMissing",
  },
  GENERATION_TIMEOUT: {
    pattern: /^選択したモデルの応答が制限時間内に完了しませんでした。/,
    key: "common.errors.generationTimeout",
  },
  GENERATION_FAILED: {
    pattern: /^日報の生成に失敗しました: (?<msg>.*)$/s,
    key: "common.errors.generationFailed",
    inner: "msg",
  },
  ENGINE_MISSING: {
    pattern: /^LLM エンジン（llama-server(?:\.exe)?）が見つかりません: (?<path>.*)$/s,
    key: "common.errors.engineMissing",
  },
};

// The back end's other fixed messages: the engine's reasons inside GENERATION_FAILED, and the
// refusals of a rule that the page shows with its own words around them.
const KNOWN_MESSAGES: readonly KnownMessage[] = [
  { pattern: /^正規表現が不正です: (?<value>.*)$/s, key: "common.errors.badRegex" },
  {
    pattern: /^生成結果が不正でした: (?<reason>.*)$/s,
    key: "common.errors.answerRejected",
    inner: "reason",
  },
  { pattern: /^本文が短すぎます（(?<count>\d+)字 < 100字）$/, key: "common.errors.answerTooShort" },
  { pattern: /^見出し行（## 〜）が含まれていません$/, key: "common.errors.answerNoHeading" },
  { pattern: /^本文が記号・空白のみです$/, key: "common.errors.answerOnlySymbols" },
  { pattern: /^プロンプトを予算内に収められませんでした$/, key: "common.errors.promptTooLong" },
  { pattern: /^通信エラー: (?<msg>.*)$/s, key: "common.errors.transport", inner: "msg" },
  {
    pattern: /^llama-server を起動できません: (?<msg>.*)$/s,
    key: "common.errors.serverNotStarted",
  },
  {
    pattern: /^LLM サーバが応答しなくなったため停止しました。次の生成で起動し直します$/,
    key: "common.errors.serverUnresponsive",
  },
  {
    pattern: /^モデルを読み込めませんでした: (?<reason>.*)$/s,
    key: "common.errors.modelNotLoaded",
  },
  // The system's own texts for a file that cannot be opened, as a chosen file's command gives
  // them (an import, say).
  { pattern: /^No such file or directory \(os error 2\)$/, key: "common.errors.fileNotFound" },
  { pattern: /^Permission denied \(os error 13\)$/, key: "common.errors.fileNotReadable" },
];

function knownText(known: KnownMessage, message: string, t: Translate): string | null {
  const match = known.pattern.exec(message);
  if (!match) return null;
  const values: Record<string, string> = { ...match.groups };
  if (known.inner && values[known.inner] !== undefined) {
    values[known.inner] = messageText(values[known.inner], t);
  }
  return t(known.key, values);
}

// A message of the back end in the page's language where the page knows it, else as it came.
export function messageText(message: string, t: Translate): string {
  for (const known of KNOWN_MESSAGES) {
    const text = knownText(known, message, t);
    if (text !== null) return text;
  }
  return message;
}

// The page's own text for a failure's code, or null when the code has none (or its message is
// not the one the code is known to carry).
export function codeText(error: CommandError, t: Translate): string | null {
  if (!error.code) return null;
  const key = ERROR_TEXT_KEYS[error.code];
  if (key) return t(key);
  const known = CODE_MESSAGES[error.code];
  return known ? knownText(known, error.message, t) : null;
}

export function errorText(error: CommandError, t: Translate, fallbackKey: TranslationKey): string {
  return codeText(error, t) ?? t(fallbackKey, { msg: messageText(error.message, t) });
}

// A failure stored as its message alone (a day's last report failure): shown through the code
// whose message it is where one is recognised, otherwise as stored.
export function storedFailureText(message: string, t: Translate): string {
  const parsed = parseCommandError(message);
  if (parsed.code) return codeText(parsed, t) ?? messageText(parsed.message, t);
  for (const code of KNOWN_ERROR_CODES) {
    const known = CODE_MESSAGES[code];
    const text = known && knownText(known, message, t);
    if (text) return text;
  }
  return messageText(message, t);
}

// What the user reads of a failed call: its code's own text, else the caller's text (which names
// the action that failed) with the message. The code itself is never shown.
export const failureText = (reason: unknown, t: Translate, fallbackKey: TranslationKey) =>
  errorText(parseCommandError(reason), t, fallbackKey);

// The message of a failed call without its code, for the places that show it as it came.
export const failureMessage = (reason: unknown) => parseCommandError(reason).message;

export { rejectionText };
