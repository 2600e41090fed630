// What the screens show, kept with the program while the page lives: the program lets the page's
// web process go after a while in the tray, and loads the page anew when that process ends; the
// page that comes back starts from what was kept. Memory only: a JSON object of named values, each
// owned by the component that holds it, which drops its value when it goes away (so a screen
// left before the page went starts fresh, as it always did), unless the value is one that lasts
// until the user is done with it (a draft).
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import {
  keepViewState,
  keptViewState,
  MAX_ARGS_DEPTH,
  MAX_VIEW_STATE_BYTES,
  nestsDeeperThan,
} from "../host";
import type { Guard } from "./keptShape";

export type ViewState = Readonly<Record<string, unknown>>;

// Typing is handed over once it pauses; a window hidden to the tray hands it over at once.
const KEEP_DELAY_MS = 250;

// The state in the program's answer: an object, or nothing to restore.
export function parseViewState(answer: unknown): ViewState {
  if (typeof answer !== "string") return {};
  try {
    const value: unknown = JSON.parse(answer);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as ViewState) : {};
  } catch {
    return {};
  }
}

// The kept value of a key when it is one the caller accepts.
export function keptValue<T>(state: ViewState, key: string, accept: Guard<T>): T | undefined {
  if (!Object.hasOwn(state, key)) return undefined;
  const value = state[key];
  return accept(value) ? value : undefined;
}

export function withValue(state: ViewState, key: string, value: unknown): ViewState {
  return { ...state, [key]: value };
}

export function withoutValue(state: ViewState, key: string): ViewState {
  if (!Object.hasOwn(state, key)) return state;
  const rest = { ...state };
  delete rest[key];
  return rest;
}

// Texts as the program can read them back: a lone half of a surrogate pair (a paste cut in the
// middle of a character) becomes U+FFFD.
function wellFormedMember(_key: string, value: unknown): unknown {
  if (typeof value === "string") return value.toWellFormed();
  if (value === null || typeof value !== "object" || Array.isArray(value)) return value;
  if (Object.keys(value).every((key) => key.isWellFormed())) return value;
  return Object.fromEntries(
    Object.entries(value).map(([key, member]) => [key.toWellFormed(), member]),
  );
}

// Bytes of a well-formed text in UTF-8: each half of a surrogate pair is two of its four.
function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0x800) bytes += unit >= 0xd800 && unit <= 0xdfff ? 1 : 2;
    else if (unit >= 0x80) bytes += 1;
  }
  return bytes;
}

// The state's JSON text as the program keeps it. The bound covers every screen together, so
// values that do not fit are left out, the largest first, and all the others are kept; a value
// nested deeper than the program reads is left out too. Left out of the text only: the page
// goes on showing it, and it is handed over again once it fits.
export function viewStateText(state: ViewState): string {
  const members: { text: string; bytes: number }[] = [];
  for (const [key, value] of Object.entries(state)) {
    // The state's own braces are the first level.
    if (nestsDeeperThan(value, MAX_ARGS_DEPTH - 1)) continue;
    const valueText: string | undefined = JSON.stringify(value, wellFormedMember);
    if (valueText === undefined) continue;
    const text = `${JSON.stringify(key.toWellFormed())}:${valueText}`;
    members.push({ text, bytes: utf8Length(text) });
  }
  const size = (kept: number, bytes: number) => 2 + bytes + Math.max(0, kept - 1);
  let kept = members.length;
  let bytes = members.reduce((sum, member) => sum + member.bytes, 0);
  const leftOut = new Set<(typeof members)[number]>();
  for (const member of [...members].sort((a, b) => b.bytes - a.bytes)) {
    if (size(kept, bytes) <= MAX_VIEW_STATE_BYTES) break;
    leftOut.add(member);
    kept -= 1;
    bytes -= member.bytes;
  }
  return `{${members
    .filter((member) => !leftOut.has(member))
    .map((member) => member.text)
    .join(",")}}`;
}

let current: ViewState = {};
// The text the program holds, and the one handed over last while its answer is awaited.
let sent = "{}";
let posted: string | undefined;
let timer: ReturnType<typeof setTimeout> | undefined;
// Counts resets, so that an answer to a hand-over made before one is not taken for the new state.
let epoch = 0;

function handOver() {
  clearTimeout(timer);
  timer = undefined;
  const text = viewStateText(current);
  // What the program holds once the text still unanswered is taken: a state changed back to the
  // one it held before is handed over again.
  if (text === (posted ?? sent)) return;
  posted = text;
  const handedIn = epoch;
  void keepViewState(text).then((taken) => {
    if (handedIn !== epoch) return;
    // A refused text is not held by the program: the next hand-over tries again.
    if (taken) sent = text;
    if (posted === text) posted = undefined;
  });
}

function scheduleHandOver() {
  if (timer === undefined) timer = setTimeout(handOver, KEEP_DELAY_MS);
}

// Forgets the state and any hand-over still waiting, as a page that goes does: no timer of a
// page test outlives the test.
export function resetViewState(): void {
  clearTimeout(timer);
  timer = undefined;
  epoch += 1;
  current = {};
  sent = "{}";
  posted = undefined;
}

// Asks the program for the state kept by the page before this one; once, before the first render.
export async function restoreViewState(): Promise<void> {
  try {
    current = parseViewState(await keptViewState());
  } catch {
    current = {};
  }
  sent = viewStateText(current);
  posted = undefined;
}

export function viewState(): ViewState {
  return current;
}

export function keepValue(key: string, value: unknown): void {
  if (Object.hasOwn(current, key) && JSON.stringify(current[key]) === JSON.stringify(value)) {
    return;
  }
  current = withValue(current, key, value);
  scheduleHandOver();
}

export function dropValue(key: string): void {
  const next = withoutValue(current, key);
  if (next === current) return;
  current = next;
  scheduleHandOver();
}

// Drops the value and hands over at once, not when typing pauses: for a change a page that goes
// in the next moment must not lose (a draft cleared once it was stored, which would otherwise
// come back and be stored twice).
export function dropValueAtOnce(key: string): void {
  dropValue(key);
  handOver();
}

// A window hidden to the tray, or a page that goes, hands over what is waiting at once.
if (typeof window !== "undefined") {
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") handOver();
  });
  window.addEventListener("pagehide", handOver);
}

const always = () => true;

function useKept<T>(
  key: string,
  initial: T | (() => T),
  accept: Guard<T>,
  worthKeeping: (value: T) => boolean,
  lasting: boolean,
): [T, Dispatch<SetStateAction<T>>] {
  const [value, setValue] = useState<T>(() => {
    const kept = keptValue(current, key, accept);
    if (kept !== undefined) return kept;
    return typeof initial === "function" ? (initial as () => T)() : initial;
  });
  useEffect(
    () => (worthKeeping(value) ? keepValue(key, value) : dropValue(key)),
    [key, value, worthKeeping],
  );
  useEffect(() => (lasting ? undefined : () => dropValue(key)), [key, lasting]);
  return [value, setValue];
}

// Like useState, but its value is kept with the program under the key while the component is
// mounted, and starts from the kept value (when accepted) after the page came back. A value that
// `worthKeeping` turns down (one already stored, say) is not kept; pass a function that does not
// change between renders.
export function useKeptState<T>(
  key: string,
  initial: T | (() => T),
  accept: Guard<T>,
  worthKeeping: (value: T) => boolean = always,
): [T, Dispatch<SetStateAction<T>>] {
  return useKept(key, initial, accept, worthKeeping, false);
}

// Like useKeptState, but the value outlives the component: shown again (after a switch to another
// screen, say), it starts from the value it had. Kept until `worthKeeping` turns it down, so that
// is how the user ends it (a draft added or cleared).
export function useLastingState<T>(
  key: string,
  initial: T | (() => T),
  accept: Guard<T>,
  worthKeeping: (value: T) => boolean,
): [T, Dispatch<SetStateAction<T>>] {
  return useKept(key, initial, accept, worthKeeping, true);
}
