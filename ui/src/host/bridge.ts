// The page's one channel to the program: a script message handler with replies. Every call posts
// {cmd, args} and settles with the JSON text the program answered, or rejects with one text.
// Events come the other way through a single dispatcher function the program calls by name.

export type EventCallback<T> = (event: { event: string; payload: T }) => void;
export type UnlistenFn = () => void;

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __kmDispatch?: (event: string, payload: unknown) => void;
  }
}

const HANDLER_NAME = "km";

function handler(): MessageHandler {
  const found = window.webkit?.messageHandlers?.[HANDLER_NAME];
  if (!found) throw new Error("the program's message handler is not available");
  return found;
}

// A rejection is always a plain text: the program's own text, never an Error wrapper.
export function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && "message" in reason) {
    return String((reason as { message: unknown }).message);
  }
  return String(reason);
}

// The program refuses arguments that nest arrays and objects deeper than this. The engine that
// carries a message to the program cannot be left to that refusal: a value some 30,000 levels deep
// ends the web process, and from 40,000 levels on the message is dropped and the call never
// settles. So the bridge refuses such a call itself, in the program's words.
export const MAX_ARGS_DEPTH = 128;

// Whether arrays and objects nest more than `limit` levels deep in the value. Looks no deeper
// than the limit and walks a shared value once per depth; a cycle goes to the program, which
// refuses it as no message at all.
export function nestsDeeperThan(
  value: unknown,
  limit: number,
  checked = new Map<object, number>(),
  open = new Set<object>(),
): boolean {
  if (value === null || typeof value !== "object" || open.has(value)) return false;
  if (limit === 0) return true;
  if ((checked.get(value) ?? -1) >= limit) return false;
  open.add(value);
  const deeper = Object.values(value).some((member) =>
    nestsDeeperThan(member, limit - 1, checked, open),
  );
  open.delete(value);
  if (!deeper) checked.set(value, limit);
  return deeper;
}

export async function invoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  if (nestsDeeperThan(args, MAX_ARGS_DEPTH)) {
    throw `invalid message: nested deeper than ${MAX_ARGS_DEPTH} levels`;
  }
  let reply: unknown;
  try {
    reply = await handler().postMessage({ cmd, args });
  } catch (reason) {
    throw rejectionText(reason);
  }
  if (typeof reply !== "string") throw `invalid reply to ${cmd}`;
  try {
    return JSON.parse(reply) as T;
  } catch {
    throw `invalid reply to ${cmd}`;
  }
}

type Listener = { id: number; callback: EventCallback<unknown> };
const listeners = new Map<string, Listener[]>();
let nextListenerId = 1;

function dispatch(event: string, payload: unknown): void {
  // A copy, so a callback that unlistens does not skip its neighbour.
  for (const { callback } of [...(listeners.get(event) ?? [])]) {
    try {
      callback({ event, payload });
    } catch (error) {
      console.error(`listener of ${event} failed`, error);
    }
  }
}

export function installDispatcher(): void {
  window.__kmDispatch = dispatch;
}

export function unlisten(event: string, id: number): void {
  const list = listeners.get(event);
  if (!list) return;
  const rest = list.filter((l) => l.id !== id);
  if (rest.length) listeners.set(event, rest);
  else listeners.delete(event);
}

// Subscribes to one event by name; resolves to the function that ends the subscription.
export async function listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  installDispatcher();
  const id = nextListenerId++;
  const list = listeners.get(event) ?? [];
  list.push({ id, callback: callback as EventCallback<unknown> });
  listeners.set(event, list);
  return () => unlisten(event, id);
}

installDispatcher();

// The program keeps the page's view state beside the command bridge: {keep: text} hands over the
// state's JSON text, {restore: true} answers with the text kept last ("null" when none). The
// state goes as text because the engine would carry an object's members in an order of its own.
// Without the channel nothing is kept and nothing comes back.
const VIEW_STATE_HANDLER = "kmview";

// The most the program keeps: bytes of the state's JSON text in UTF-8, escapes included. A
// longer state is refused whole and the program goes on holding the one it took last.
export const MAX_VIEW_STATE_BYTES = 262_144;

function viewStateHandler(): MessageHandler | undefined {
  // A hand-over may come after the window is gone (a test's page torn down).
  if (typeof window === "undefined") return undefined;
  return window.webkit?.messageHandlers?.[VIEW_STATE_HANDLER];
}

// Hands the state's JSON text over; true once the program took it, false when it refused it or
// there is no program to take it.
export async function keepViewState(text: string): Promise<boolean> {
  const keeper = viewStateHandler();
  if (!keeper) return false;
  try {
    await keeper.postMessage({ keep: text });
    return true;
  } catch {
    return false;
  }
}

export async function keptViewState(): Promise<unknown> {
  return viewStateHandler()?.postMessage({ restore: true });
}
