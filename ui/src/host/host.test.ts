import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  clipboard,
  convertFileSrc,
  currentWindow,
  dialog,
  invoke,
  keepViewState,
  listen,
  MAX_ARGS_DEPTH,
  MAX_VIEW_STATE_BYTES,
  opener,
  rejectionText,
} from "./index";

type Posted = { cmd: string; args: Record<string, unknown> };

// Stands in for the program's script message handler: answers each call from a table.
function installHandler(answer: (msg: Posted) => Promise<unknown>) {
  const posted: Posted[] = [];
  window.webkit = {
    messageHandlers: {
      km: {
        postMessage: (msg: unknown) => {
          posted.push(msg as Posted);
          return answer(msg as Posted);
        },
      },
    },
  };
  return posted;
}

afterEach(() => {
  delete window.webkit;
});

describe("invoke", () => {
  it("sends the name and the named arguments and resolves with the decoded JSON answer", async () => {
    const posted = installHandler(async () => '{"name":"Kestrowmark","version":"1.0.2"}');
    await expect(invoke("get_app_info")).resolves.toEqual({
      name: "Kestrowmark",
      version: "1.0.2",
    });
    await invoke("get_timeline", { date: "2026-01-02" });
    expect(posted).toEqual([
      { cmd: "get_app_info", args: {} },
      { cmd: "get_timeline", args: { date: "2026-01-02" } },
    ]);
  });

  it("resolves null for a body without a result", async () => {
    installHandler(async () => "null");
    await expect(invoke("stop_timer")).resolves.toBeNull();
  });

  it.each([
    ["a plain text", "DB_ERROR:database error: locked"],
    ["an Error", new Error("DB_ERROR:database error: locked")],
    ["an object with a message", { message: "DB_ERROR:database error: locked" }],
  ])("rejects with the program's text when the reply is %s", async (_kind, reason) => {
    installHandler(() => Promise.reject(reason));
    await expect(invoke("get_settings")).rejects.toBe("DB_ERROR:database error: locked");
  });

  it("rejects with a text when the answer is not JSON", async () => {
    installHandler(async () => "{not json");
    await expect(invoke("get_settings")).rejects.toBe("invalid reply to get_settings");
    installHandler(async () => 42);
    await expect(invoke("get_settings")).rejects.toBe("invalid reply to get_settings");
  });

  it("rejects when the page runs outside the program", async () => {
    await expect(invoke("get_settings")).rejects.toMatch(/not available/);
  });

  // Arrays nested `levels` deep around a number.
  function nested(levels: number): unknown {
    let value: unknown = 1;
    for (let i = 0; i < levels; ++i) value = [value];
    return value;
  }

  it.each([129, 20_000, 100_000])(
    "refuses arguments nested %i levels deep without posting them",
    async (levels) => {
      // The engine drops a message this deep: a call that reached it would never settle.
      const posted = installHandler(() => new Promise(() => {}));
      await expect(invoke("start_timer", { tag: nested(levels - 1) })).rejects.toBe(
        "invalid message: nested deeper than 128 levels",
      );
      expect(posted).toEqual([]);
    },
  );

  it("posts arguments as deep as the program takes, and shared or cyclic values", async () => {
    const posted = installHandler(async () => "null");
    await invoke("start_timer", { tag: nested(127) });
    // Each level holds its child twice: 2^100 paths, walked once per value.
    let shared: unknown = 1;
    for (let i = 0; i < 100; ++i) shared = [shared, shared];
    await invoke("start_timer", { tag: shared });
    // The program refuses a cycle as no message at all; the bridge leaves that to it.
    const cycle: Record<string, unknown> = {};
    cycle.self = cycle;
    await invoke("start_timer", { tag: cycle });
    expect(posted).toHaveLength(3);
  });
});

describe("the view-state channel", () => {
  it("hands the state over as its text and says whether the program took it", async () => {
    const posted: unknown[] = [];
    window.webkit = {
      messageHandlers: {
        kmview: {
          postMessage: async (message: unknown) => {
            posted.push(message);
            if ((message as { keep: string }).keep.length > 30) {
              throw "invalid message: view state larger than 262144 bytes";
            }
            return "null";
          },
        },
      },
    };
    expect(await keepViewState('{"b":{"z":1,"a":2},"a":1}')).toBe(true);
    expect(await keepViewState(`{"a":"${"x".repeat(30)}"}`)).toBe(false);
    expect(posted[0]).toEqual({ keep: '{"b":{"z":1,"a":2},"a":1}' });
    window.webkit = {};
    expect(await keepViewState("{}")).toBe(false);
  });

  // The page writes its state within the program's bounds, so it must know them exactly.
  it("knows the bounds the program reads the state with", () => {
    const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
    const bound = (path: string, name: string) => {
      const found = readFileSync(join(root, path), "utf8").match(
        new RegExp(`${name} = ([\\d *]+);`),
      );
      if (!found) throw new Error(`no ${name} in ${path}`);
      return found[1].split("*").reduce((product, factor) => product * Number(factor), 1);
    };
    expect(MAX_VIEW_STATE_BYTES).toBe(bound("src/ipc/view_state_message.h", "kViewStateLimit"));
    expect(MAX_ARGS_DEPTH).toBe(bound("src/util/json_parse.h", "kJsonMaxDepth"));
  });
});

describe("events", () => {
  beforeEach(() => installHandler(async () => "null"));

  it("hands each listener an object holding the payload, only for its own event", async () => {
    const seen: unknown[] = [];
    const stop = await listen<string>("deep-link", (e) => seen.push(e));
    window.__kmDispatch!("deep-link", "settings");
    window.__kmDispatch!("timer-changed", null);
    expect(seen).toEqual([{ event: "deep-link", payload: "settings" }]);
    stop();
  });

  it("stops delivering after unlisten, and a callback that unlistens does not skip the next one", async () => {
    const calls: string[] = [];
    let stopFirst = () => {};
    stopFirst = await listen("recording-changed", () => {
      calls.push("first");
      stopFirst();
    });
    const stopSecond = await listen("recording-changed", () => calls.push("second"));
    window.__kmDispatch!("recording-changed", true);
    window.__kmDispatch!("recording-changed", false);
    expect(calls).toEqual(["first", "second", "second"]);
    stopSecond();
    window.__kmDispatch!("recording-changed", true);
    expect(calls).toHaveLength(3);
  });

  it("keeps delivering to the others when one listener throws", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: unknown[] = [];
    const a = await listen("today-data-changed", () => {
      throw new Error("boom");
    });
    const b = await listen("today-data-changed", (e) => seen.push(e.payload));
    window.__kmDispatch!("today-data-changed", { seq: 1 });
    expect(seen).toEqual([{ seq: 1 }]);
    a();
    b();
    spy.mockRestore();
  });

  it("follows the window's focus through its own event", async () => {
    const seen: boolean[] = [];
    const stop = await currentWindow.onFocusChanged((e) => seen.push(e.payload));
    window.__kmDispatch!("window-focus-changed", false);
    window.__kmDispatch!("window-focus-changed", true);
    expect(seen).toEqual([false, true]);
    stop();
  });
});

describe("desktop commands", () => {
  it("go to the shell's commands with the arguments it reads", async () => {
    const posted = installHandler(async (msg) =>
      msg.cmd === "plugin:dialog|message" ? "true" : "null",
    );
    await currentWindow.isVisible();
    await currentWindow.isMinimized();
    await dialog.save({
      defaultPath: "kestrowmark-analytics-2026-01-02.csv",
      filters: [{ name: "CSV", extensions: ["csv"] }],
    });
    await expect(dialog.ask("Delete?", { title: "Kestrowmark", kind: "warning" })).resolves.toBe(
      true,
    );
    await clipboard.writeText("report text");
    await opener.openUrl("https://example.org/");
    expect(posted.map((p) => p.cmd)).toEqual([
      "plugin:window|is_visible",
      "plugin:window|is_minimized",
      "plugin:dialog|save",
      "plugin:dialog|message",
      "plugin:clipboard-manager|write_text",
      "plugin:opener|open_url",
    ]);
    expect(posted[2].args).toEqual({
      options: {
        defaultPath: "kestrowmark-analytics-2026-01-02.csv",
        filters: [{ name: "CSV", extensions: ["csv"] }],
      },
    });
    expect(posted[3].args).toMatchObject({
      message: "Delete?",
      title: "Kestrowmark",
      kind: "warning",
      buttons: "OkCancel",
    });
    expect(posted[4].args).toEqual({ text: "report text" });
    expect(posted[5].args).toEqual({ url: "https://example.org/" });
  });
});

describe("convertFileSrc", () => {
  it.each([
    [
      "/home/u/.local/share/com.kestrowmark.app/screenshots/2026-01-02/1767312000000.webp",
      "kestrowmark-asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Fcom.kestrowmark.app%2Fscreenshots%2F2026-01-02%2F1767312000000.webp",
    ],
    ["/data/a b#c?d%e.webp", "kestrowmark-asset://localhost/%2Fdata%2Fa%20b%23c%3Fd%25e.webp"],
    [
      "/データ/画像.webp",
      "kestrowmark-asset://localhost/%2F%E3%83%87%E3%83%BC%E3%82%BF%2F%E7%94%BB%E5%83%8F.webp",
    ],
  ])("keeps %s whole in one path segment", (path, url) => {
    expect(convertFileSrc(path)).toBe(url);
    expect(decodeURIComponent(new URL(url).pathname.slice(1))).toBe(path);
  });
});

describe("rejectionText", () => {
  it("turns anything into a text", () => {
    expect(rejectionText(undefined)).toBe("undefined");
    expect(rejectionText(7)).toBe("7");
  });
});
