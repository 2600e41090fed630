// Stands in for the program in page tests: answers commands from a table of handlers, records
// every call, and pushes events through the page's dispatcher.
import { installDispatcher } from "../host/bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  on(cmd: string, handler: Handler): void;
  emit(event: string, payload: unknown): void;
  callsOf(cmd: string): Record<string, unknown>[];
}

// A handler that throws a string rejects the call with that text, as the program does.
export function installFakeHost(handlers: Record<string, Handler> = {}): FakeHost {
  const table = new Map(Object.entries(handlers));
  const calls: FakeHost["calls"] = [];
  window.webkit = {
    messageHandlers: {
      km: {
        postMessage: async (message: unknown) => {
          const { cmd, args } = message as { cmd: string; args: Record<string, unknown> };
          calls.push({ cmd, args });
          if (cmd === "plugin:event|listen" || cmd === "plugin:event|unlisten") return "null";
          const handler = table.get(cmd);
          if (!handler) throw `Command ${cmd} not found`;
          const result = await handler(args);
          return JSON.stringify(result ?? null);
        },
      },
    },
  };
  installDispatcher();
  return {
    calls,
    on: (cmd, handler) => table.set(cmd, handler),
    emit: (event, payload) => window.__kmDispatch!(event, payload),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
  };
}

// An answer that is a refusal: the call is rejected with the text, as the program rejects it.
export class Refusal {
  constructor(readonly text: string) {}
}

// A handler of a command that takes a `date`: each date named in `days` gets its own answer
// (a promise answers when it settles; a Refusal is a day that cannot be read), any other date
// `otherDays`.
export function byDate(days: Record<string, unknown>, otherDays: unknown): Handler {
  return async ({ date }) => {
    const answer = await (typeof date === "string" && Object.hasOwn(days, date)
      ? days[date]
      : otherDays);
    if (answer instanceof Refusal) throw answer.text;
    return answer;
  };
}

// Lets pending promise callbacks run.
export const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

// Lets chained answers settle, also on a busy machine.
export const settle = async () => {
  for (let i = 0; i < 5; i++) await flush();
};

// Whether every text in a JSON text, member names included, is well-formed UTF-16 (a lone half
// of a surrogate pair does not survive the trip through UTF-8).
function wellFormedJson(text: string): boolean {
  let wellFormed = true;
  const survives = (s: string) => new TextDecoder().decode(new TextEncoder().encode(s)) === s;
  JSON.parse(text, (key: string, value: unknown) => {
    if (!survives(key) || (typeof value === "string" && !survives(value))) wellFormed = false;
    return value;
  });
  return wellFormed;
}

// The program's side of the view-state channel: the text the page handed over last is given, as
// it was, to the page that asks next. Like the program, it refuses a text of more than 262,144
// bytes in UTF-8 or one with a lone surrogate, and then holds the text it took before; `refuse`
// makes it refuse every text until it is called with false. Installed after `installFakeHost`.
export function installViewKeeper(kept: unknown = null) {
  const handed: unknown[] = [];
  let last = JSON.stringify(kept);
  let refusing = false;
  window.webkit!.messageHandlers!.kmview = {
    postMessage: async (message: unknown) => {
      const m = message as { keep?: string };
      if (m.keep === undefined) return last;
      if (refusing) throw "not allowed";
      if (new TextEncoder().encode(m.keep).length > 262_144) {
        throw "invalid message: view state larger than 262144 bytes";
      }
      if (!wellFormedJson(m.keep)) {
        throw "invalid message: expected {keep: text of an object} or {restore: true}";
      }
      handed.push(JSON.parse(m.keep));
      last = m.keep;
      return "null";
    },
  };
  return {
    handed,
    last: () => JSON.parse(last) as Record<string, unknown>,
    refuse: (on: boolean) => {
      refusing = on;
    },
  };
}
