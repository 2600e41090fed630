// The names the page and the program must share, read from the program's C++ sources: every
// command the page sends is in the command table (or a granted shell command), every event it
// listens to is named by the program, and both sides know the same error codes. Each reading
// fails loudly when it finds nothing, so a moved or renamed source cannot pass unseen.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { clipboard, currentWindow, dialog, opener, WINDOW_FOCUS_EVENT } from "../host";
import { installFakeHost } from "../test/fakeHost";
import { KNOWN_ERROR_CODES } from "./errors";
import * as events from "./events";
import { ipcClient } from "./ipcClient";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");

function source(path: string): string {
  return readFileSync(join(ROOT, path), "utf8");
}

// Every first capture of `pattern` in `text`; none at all fails, naming what was looked for.
function capturesOf(text: string, pattern: RegExp, what: string): string[] {
  const found = [...text.matchAll(pattern)].map((m) => m[1]);
  if (found.length === 0) throw new Error(`no ${what} found`);
  return found;
}

const TABLE_SOURCE = "src/ipc/command_table.cpp";

// The command names the table registers: those added in command_table.cpp and in each
// ipc/*_commands.cpp whose header it includes (not the command bodies in commands/).
function commandTableNames(): Set<string> {
  const table = source(TABLE_SOURCE);
  const files = [
    TABLE_SOURCE,
    ...capturesOf(
      table,
      /#include "(ipc\/\w+_commands)\.h"/g,
      `command includes in ${TABLE_SOURCE}`,
    ).map((stem) => `src/${stem}.cpp`),
  ];
  const names = new Set<string>();
  for (const file of files) {
    const text = source(file);
    for (const name of capturesOf(
      text,
      /table\.add\(\s*\w+\(\s*"([^"]+)"/g,
      `commands added in ${file}`,
    )) {
      names.add(name);
    }
  }
  return names;
}

// A stand-in for any argument: every property and call gives itself again, so each wrapper
// runs up to the call it makes whatever it reads from its arguments.
const anything: unknown = new Proxy(function () {}, {
  get: (_, key) => (key === "then" ? undefined : key === Symbol.toPrimitive ? () => "x" : anything),
  apply: () => anything,
});

type Wrappers = Record<string, (...args: unknown[]) => Promise<unknown>>;

// The command each wrapper sends, by wrapper name; a wrapper must send exactly one.
async function commandsSent(wrappers: Wrappers): Promise<Map<string, string[]>> {
  const sent = new Map<string, string[]>();
  for (const [name, wrapper] of Object.entries(wrappers)) {
    const host = installFakeHost();
    await wrapper(anything, anything, anything, anything).catch(() => {});
    sent.set(
      name,
      host.calls.map((c) => c.cmd),
    );
  }
  return sent;
}

function expectOneCommandEach(sent: Map<string, string[]>) {
  const notOne = [...sent].filter(([, cmds]) => cmds.length !== 1).map(([name]) => name);
  expect(notOne).toEqual([]);
}

describe("the page's commands", () => {
  it("are all in the program's command table", async () => {
    const table = commandTableNames();
    const sent = await commandsSent(ipcClient as unknown as Wrappers);
    expect(sent.size).toBeGreaterThan(0);
    expectOneCommandEach(sent);
    const missing = [...sent]
      .filter(([, [cmd]]) => !table.has(cmd))
      .map(([name, [cmd]]) => `${name}: ${cmd}`);
    expect(missing).toEqual([]);
  });

  it("to the shell are all granted to the page", async () => {
    const granted = new Set(
      capturesOf(source("src/page/capability.cpp"), /"(plugin:[^"]+)"/g, "granted shell commands"),
    );
    const wrappers: Wrappers = {};
    for (const [group, members] of Object.entries({ currentWindow, dialog, clipboard, opener })) {
      for (const [name, member] of Object.entries(members)) {
        // Event subscriptions stay in the page; they send no command.
        if (name.startsWith("on")) continue;
        wrappers[`${group}.${name}`] = member as Wrappers[string];
      }
    }
    const sent = await commandsSent(wrappers);
    expectOneCommandEach(sent);
    const refused = [...sent]
      .filter(([, [cmd]]) => !granted.has(cmd))
      .map(([name, [cmd]]) => `${name}: ${cmd}`);
    expect(refused).toEqual([]);
  });

  it("reads the table's names and refuses a name it lacks", () => {
    const table = commandTableNames();
    // One from command_table.cpp itself, one from a *_commands.cpp, one made by a helper.
    for (const name of ["get_settings", "get_dashboard", "generate_report"])
      expect(table.has(name)).toBe(true);
    expect(table.has("get_dashbord")).toBe(false);
    expect(() =>
      capturesOf("no commands here", /table\.add\(\s*\w+\(\s*"([^"]+)"/g, "commands"),
    ).toThrow("no commands found");
  });
});

describe("the page's events", () => {
  it("are each named by the program", () => {
    const program = listSources(join(ROOT, "src"))
      .map((file) => readFileSync(file, "utf8"))
      .join("\n");
    const listened = [
      ...capturesOf(
        source("ui/src/lib/events.ts"),
        /\bon<[^>]*>\("([^"]+)"\)/g,
        "events in lib/events.ts",
      ),
      WINDOW_FOCUS_EVENT,
    ];
    // Every subscription of lib/events.ts was read.
    const wrappers = Object.keys(events).filter((name) => /^on[A-Z]/.test(name));
    expect(listened.length).toBe(wrappers.length + 1);
    expect(listened.filter((event) => !program.includes(`"${event}"`))).toEqual([]);
  });
});

describe("the error codes", () => {
  it("are the same on both sides", () => {
    const program = capturesOf(
      source("src/util/app_error.cpp"),
      /\{\s*"\w+",\s*"([A-Z_]+)",/g,
      "error codes in src/util/app_error.cpp",
    );
    expect([...KNOWN_ERROR_CODES].sort()).toEqual([...program].sort());
  });
});

function listSources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return listSources(path);
    return /\.(h|cpp)$/.test(entry.name) ? [path] : [];
  });
}
