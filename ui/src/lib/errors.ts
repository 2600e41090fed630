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

export function errorText(error: CommandError, t: Translate, fallbackKey: TranslationKey): string {
  const key = error.code ? ERROR_TEXT_KEYS[error.code] : undefined;
  return key ? t(key) : t(fallbackKey, { msg: error.message });
}

// What the user reads of a failed call: its code's own text, else the caller's text (which names
// the action that failed) with the message. The code itself is never shown.
export const failureText = (reason: unknown, t: Translate, fallbackKey: TranslationKey) =>
  errorText(parseCommandError(reason), t, fallbackKey);

// The message of a failed call without its code, for the places that show it as it came.
export const failureMessage = (reason: unknown) => parseCommandError(reason).message;

export { rejectionText };
