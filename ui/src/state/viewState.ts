// What the screens show, kept with the program while the page lives: the program lets the page's
// web process go after a while in the tray, and loads the page anew when that process ends; the
// page that comes back starts from what was kept. Memory only: a JSON object of named values, each
// owned by the component that holds it, which drops its value when it goes away (so a screen
// left before the page went starts fresh, as it always did).
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { keepViewState, keptViewState } from "../host";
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

let current: ViewState = {};
let sent = "{}";
let timer: ReturnType<typeof setTimeout> | undefined;

function handOver() {
  clearTimeout(timer);
  timer = undefined;
  const text = JSON.stringify(current);
  if (text === sent) return;
  sent = text;
  keepViewState(current);
}

function scheduleHandOver() {
  if (timer === undefined) timer = setTimeout(handOver, KEEP_DELAY_MS);
}

// Forgets the state and any hand-over still waiting, as a page that goes does: no timer of a
// page test outlives the test.
export function resetViewState(): void {
  clearTimeout(timer);
  timer = undefined;
  current = {};
  sent = "{}";
}

// Asks the program for the state kept by the page before this one; once, before the first render.
export async function restoreViewState(): Promise<void> {
  try {
    current = parseViewState(await keptViewState());
  } catch {
    current = {};
  }
  sent = JSON.stringify(current);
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

// A window hidden to the tray, or a page that goes, hands over what is waiting at once.
if (typeof window !== "undefined") {
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") handOver();
  });
  window.addEventListener("pagehide", handOver);
}

const always = () => true;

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
  const [value, setValue] = useState<T>(() => {
    const kept = keptValue(current, key, accept);
    if (kept !== undefined) return kept;
    return typeof initial === "function" ? (initial as () => T)() : initial;
  });
  useEffect(
    () => (worthKeeping(value) ? keepValue(key, value) : dropValue(key)),
    [key, value, worthKeeping],
  );
  useEffect(() => () => dropValue(key), [key]);
  return [value, setValue];
}
