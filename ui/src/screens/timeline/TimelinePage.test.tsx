// The timeline's dialogs close from the keyboard, a refused action says which action failed, and
// an edit kept across a page release comes back only for a record that is still there, looked up
// on its own day whichever day the page comes back on.
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ToastHost } from "../../layout/ToastHost";
import type { CategoryDef, Timeline, TimerSession } from "../../lib/types";
import { toastStore } from "../../state/toastStore";
import { restoreViewState, viewState } from "../../state/viewState";
import {
  byDate,
  installFakeHost,
  installViewKeeper,
  Refusal,
  settle,
  type FakeHost,
  type Handler,
} from "../../test/fakeHost";
import { inEnglishPage } from "../../test/englishPage";
import { deferred, renderInApp } from "../../test/renderInApp";
import { TimelinePage } from "./TimelinePage";

// The records are of DAY; edits are typed on its evening, and the page may come back the next
// morning, when the logical today is NEXT.
const DAY = "2024-03-10";
const NEXT = "2024-03-11";
const evening = new Date(2024, 2, 10, 21, 0);
const morning = new Date(2024, 2, 11, 8, 0);
const nine = Math.floor(new Date(2024, 2, 10, 9, 0).getTime() / 1000);
const event = (app: string | null, start = nine) => ({
  kind: "event",
  start,
  end: start + 600,
  duration: 600,
  app,
  title: "notes.txt",
  category: null,
  color: null,
  body: null,
  id: null,
  tags: null,
});
const timeline: Timeline = {
  items: [
    event("Editor"),
    {
      kind: "note",
      start: nine + 60,
      end: null,
      duration: null,
      app: null,
      title: null,
      category: null,
      color: null,
      body: "standup",
      id: 7,
      tags: [],
    },
  ],
  afk: [],
  min_event_duration: 0,
} as unknown as Timeline;
const session: TimerSession = {
  id: 3,
  start: nine + 120,
  end: nine + 1020,
  tag: "review",
  note: null,
  created_at: nine + 120,
};

const noRecords = { items: [], afk: [], min_event_duration: 0 };

let host: FakeHost;

afterEach(() => {
  vi.useRealTimers();
});

// Shows the timeline at `now`, each date with its own records; with `kept`, as a page loaded
// again starts, from what the program kept.
async function mount(handlers: Record<string, Handler> = {}, kept?: unknown, now = evening) {
  vi.useFakeTimers({ now, toFake: ["Date"] });
  host = installFakeHost({
    get_settings: () => ({ start_of_day: "04:00", exclude_rules: [] }),
    get_timeline: byDate({ [DAY]: timeline }, noRecords),
    get_screenshots: () => [],
    list_timer_sessions: byDate({ [DAY]: [session] }, []),
    get_categories: () => [
      {
        path: ["Work"],
        rules: [{ field: "app", match_type: "contains", value: "x", ignore_case: true }],
        color: "#111111",
        weight: 1,
      },
      {
        path: ["Play"],
        rules: [{ field: "app", match_type: "contains", value: "y", ignore_case: true }],
        color: "#222222",
        weight: 1,
      },
    ],
    ...handlers,
  });
  const keeper = installViewKeeper(kept ?? null);
  await restoreViewState();
  renderInApp(
    <>
      <TimelinePage />
      <ToastHost />
    </>,
    "/timeline",
  );
  await act(settle);
  return keeper;
}

const dialog = () => screen.queryByRole("dialog");
const click = async (element: HTMLElement) => {
  await act(async () => {
    fireEvent.click(element);
    await settle();
  });
};

inEnglishPage();

// Each editor: the button that opens it and the command its confirming button sends.
const editors = [
  ["timer editor", "Edit timer segment", "update_timer_session"],
  ["note editor", "Edit note", "update_note"],
  ["category dialog", "Assign to category", "set_categories"],
] as const;

describe("the timeline's editors", { timeout: 20_000 }, () => {
  it.each(editors)("the %s takes the focus and closes on Escape", async (_, opener, command) => {
    await mount();
    await click(screen.getByRole("button", { name: opener }));
    const open = dialog()!;
    expect(open.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(dialog()).toBeNull();
    expect(host.callsOf(command)).toEqual([]);
  });

  it.each([
    ["note editor", "Edit note", "update_note", "Could not save: "],
    ["category dialog", "Assign to category", "set_categories", "Could not assign: "],
  ])("a refusal in the %s is worded as its action's", async (_, opener, command, wording) => {
    await mount({
      [command]: () => {
        throw "OTHER:終了時刻は開始時刻以降である必要があります";
      },
    });
    await click(screen.getByRole("button", { name: opener }));
    const open = dialog()!;
    const confirm = within(open).getAllByRole("button").at(-1)!;
    await click(confirm);
    expect(within(open).getByRole("alert").textContent).toBe(
      `${wording}終了時刻は開始時刻以降である必要があります`,
    );
    expect(dialog()).toBe(open);
  });

  it("a timer edit refused for its end before its start keeps what was typed", async () => {
    await mount({
      update_timer_session: () => {
        throw "OTHER:終了時刻は開始時刻以降である必要があります";
      },
    });
    await click(screen.getByRole("button", { name: "Edit timer segment" }));
    const field = (name: string) =>
      document.querySelector<HTMLInputElement>(`[role=dialog] [data-field=${name}]`)!;
    fireEvent.change(field("tag"), { target: { value: "retro" } });
    const start = field("start").value;
    const end = start.replace(/T\d\d/, "T08");
    fireEvent.change(field("end"), { target: { value: end } });
    await click(screen.getByRole("button", { name: "Save" }));
    expect(within(dialog()!).getByRole("alert").textContent).toBe(
      "Could not save: 終了時刻は開始時刻以降である必要があります",
    );
    expect([field("tag").value, field("start").value, field("end").value]).toEqual([
      "retro",
      start,
      end,
    ]);
  });
});

const button = (name: string) => screen.getByRole("button", { name });

// Each row action: the command that refuses it, the wording of the refusal, and the clicks.
const rowActions: [string, string, string, () => Promise<void>][] = [
  ["adding a note", "add_note", "Could not save", () => click(button("Add"))],
  ["deleting a note", "delete_note", "Could not delete", () => click(button("Delete note"))],
  [
    "deleting a timer segment",
    "delete_timer_session",
    "Could not delete",
    () => click(button("Delete timer segment")),
  ],
  [
    "excluding an app",
    "update_settings",
    "Could not exclude from recording",
    async () => {
      await click(button("Exclude from recording"));
      await click(button("OK"));
    },
  ],
];

describe("the timeline's row actions", { timeout: 20_000 }, () => {
  it.each(rowActions)("a refusal of %s names the action", async (_, command, wording, run) => {
    await mount({
      [command]: () => {
        throw "OTHER:メモを入力してください";
      },
    });
    const add = screen.getByPlaceholderText<HTMLInputElement>("Add note");
    fireEvent.change(add, { target: { value: "lunch #food" } });
    await run();
    expect(host.callsOf(command)).toHaveLength(1);
    expect(document.querySelector("[data-role=error]")?.textContent).toBe(
      `${wording}: メモを入力してください`,
    );
    // What was typed into the add-note field is still there.
    expect(add.value).toBe("lunch #food");
  });
});

describe("the timeline's rows without a program name", { timeout: 20_000 }, () => {
  // A window that names no process is recorded without a program name.
  it.each([[""], ["  "], [null]])(
    "a row whose program is %j offers no rule action",
    async (app) => {
      await mount({
        get_timeline: byDate(
          { [DAY]: { ...noRecords, items: [event(app), event("Editor", nine + 600)] } },
          noRecords,
        ),
      });
      const labels = [...document.querySelectorAll("li[data-kind=event]")].map((row) =>
        within(row as HTMLElement)
          .queryAllByRole("button")
          .map((b) => b.getAttribute("aria-label")),
      );
      expect(labels).toEqual([[], ["Assign to category", "Exclude from recording"]]);
    },
  );
});

const addNoteField = () => screen.getByPlaceholderText<HTMLInputElement>("Add note");
const fieldOf = (name: string) =>
  document.querySelector<HTMLInputElement>(`[role=dialog] [data-field=${name}]`);
const notice = () => document.querySelector("[data-role=notice]")?.textContent ?? null;
const gone = (record: string) =>
  `The ${record} you were editing has been deleted.What you typed is now in the "Add note" field.`;
const goneTimer = { ...session, id: 42 };

describe("the timeline's editors after the page came back", { timeout: 20_000 }, () => {
  it.each([
    [
      "a note still listed reopens with its typed text",
      { "timeline.editingNote": { id: 7, text: "standup moved #team", date: DAY } },
      { field: ["note", "standup moved #team"], added: "", notice: null },
    ],
    [
      "a deleted note's text goes to Add note",
      {
        "timeline.editingNote": { id: 99, text: "standup moved #team", date: DAY },
        "timeline.noteText": "call back",
      },
      { field: null, added: "call back standup moved #team", notice: gone("note") },
    ],
    [
      "a timer segment still listed reopens with its typed fields",
      {
        "timeline.editingTimer": { session, date: DAY },
        "timeline.timerEditor.3.tag": "retro",
      },
      { field: ["tag", "retro"], added: "", notice: null },
    ],
    [
      "a deleted timer segment's tag and note go to Add note",
      {
        "timeline.editingTimer": { session: goneTimer, date: DAY },
        "timeline.timerEditor.42.tag": "retro",
        "timeline.timerEditor.42.note": "went long",
      },
      { field: null, added: "retro went long", notice: gone("timer segment") },
    ],
  ])("%s", async (_, kept, expected) => {
    await mount({}, kept);
    if (expected.field) {
      const [name, value] = expected.field;
      expect(fieldOf(name)?.value).toBe(value);
    } else {
      expect(dialog()).toBeNull();
    }
    expect(addNoteField().value).toBe(expected.added);
    expect(notice()).toBe(expected.notice);
    // Nothing of a closed editor is kept any more.
    if (!expected.field) {
      const open = Object.entries(viewState()).filter(([key, value]) => /edit/i.test(key) && value);
      expect(open).toEqual([]);
    }
  });

  // The page followed today and comes back the next morning, on NEXT.
  const followed = { dateNav: { date: DAY, period: "day", following: true } };

  it.each([
    [
      "note",
      { "timeline.editingNote": { id: 7, text: "standup moved #team", date: DAY } },
      ["Edit note — 3/10", "note", "standup moved #team"],
      ["update_note", { id: 7, body: "standup moved", tags: ["team"] }],
    ],
    [
      "timer segment",
      { "timeline.editingTimer": { session, date: DAY }, "timeline.timerEditor.3.tag": "retro" },
      ["Edit timer segment — 3/10", "tag", "retro"],
      ["update_timer_session", { id: 3, tag: "retro" }],
    ],
  ] as const)(
    "a kept %s editor comes back open on the next day, and Save updates its record",
    async (_, kept, [title, field, typed], [command, sent]) => {
      await mount(
        { update_note: () => null, update_timer_session: () => null },
        {
          ...followed,
          ...kept,
        },
        morning,
      );
      expect(host.callsOf("get_timeline").map((c) => c.date)).toContain(NEXT);
      expect(within(dialog()!).getByRole("heading").textContent).toBe(title);
      expect(fieldOf(field)?.value).toBe(typed);
      expect(notice()).toBeNull();
      expect(addNoteField().value).toBe("");
      await click(within(dialog()!).getByRole("button", { name: "Save" }));
      expect(dialog()).toBeNull();
      expect(host.callsOf(command)).toEqual([expect.objectContaining(sent)]);
      expect(host.callsOf("add_note")).toEqual([]);
    },
  );

  it("an editor kept for a note deleted meanwhile says so on the next day", async () => {
    await mount(
      {},
      { ...followed, "timeline.editingNote": { id: 99, text: "x", date: DAY } },
      morning,
    );
    expect(dialog()).toBeNull();
    expect(notice()).toBe(gone("note"));
    expect(addNoteField().value).toBe("x");
  });

  // Each kept editor, the command that reads its day, the day's records and another day's, and
  // what makes the page read again.
  const retried = [
    [
      "note",
      { "timeline.editingNote": { id: 7, text: "standup moved #team", date: DAY } },
      "get_timeline",
      timeline,
      noRecords,
      (seq: number) => host.emit("today-data-changed", { seq, changed_at_ms: 1, activity: true }),
    ],
    [
      "timer segment",
      { "timeline.editingTimer": { session, date: DAY }, "timeline.timerEditor.3.tag": "retro" },
      "list_timer_sessions",
      [session],
      [],
      () => host.emit("timer-changed", null),
    ],
  ] as const;

  it.each(retried)(
    "a kept %s editor whose day cannot be read says so and waits until it can be",
    async (record, kept, command, records, none, readAgain) => {
      const keptKey = Object.keys(kept)[0];
      await mount(
        { [command]: byDate({ [DAY]: new Refusal("DB_ERROR:database is locked") }, none) },
        {
          ...followed,
          ...kept,
        },
        morning,
      );
      const unchecked =
        `The ${record} you were editing could not be checked. What you typed is kept, and the ` +
        "editor opens again once its day can be read.Failed to load data: database is locked";
      expect(dialog()).toBeNull();
      expect(notice()).toBe(unchecked);
      expect(addNoteField().value).toBe("");
      // Read again and refused again: still waiting, not called deleted.
      await act(async () => {
        readAgain(1);
        await settle();
      });
      expect(notice()).toBe(unchecked);
      expect(viewState()[keptKey]).toEqual(kept[keptKey as keyof typeof kept]);

      host.on(command, byDate({ [DAY]: records }, none));
      await act(async () => {
        readAgain(2);
        await settle();
      });
      expect(notice()).toBeNull();
      expect(within(dialog()!).getByRole("heading").textContent).toMatch(/ — 3\/10$/);
      expect(addNoteField().value).toBe("");
    },
  );

  it("no other editor opens while a kept one waits for its check", async () => {
    const day = deferred<Timeline>();
    await mount(
      { get_timeline: byDate({ [DAY]: day.promise }, noRecords) },
      {
        "timeline.editingNote": { id: 7, text: "standup moved #team", date: DAY },
      },
    );
    const editTimer = button("Edit timer segment");
    expect(editTimer).toHaveProperty("disabled", true);
    await click(editTimer);
    expect(dialog()).toBeNull();
    await act(async () => {
      day.resolve(timeline);
      await settle();
    });
    expect(screen.getAllByRole("dialog").map((d) => d.getAttribute("aria-label"))).toEqual([
      "Edit note",
    ]);
    expect(button("Edit timer segment")).toHaveProperty("disabled", false);
  });

  it("the category dialog refuses a category gone since it opened and offers what is left", async () => {
    await mount();
    await click(screen.getByRole("button", { name: "Assign to category" }));
    const open = dialog()!;
    fireEvent.change(within(open).getByRole("combobox"), { target: { value: "Play" } });
    // Another writer (a sync pass, the categories tab) removes "Play" before the save.
    const work: CategoryDef = {
      path: ["Work"],
      rules: [{ field: "app", match_type: "contains", value: "x", ignore_case: true }],
      color: "#111111",
      weight: 1,
    };
    host.on("get_categories", () => [work]);
    await click(within(open).getByRole("button", { name: "Assign" }));
    expect(within(open).getByRole("alert").textContent).toBe(
      'Could not assign: The category "Play" no longer exists; choose another one',
    );
    expect(host.callsOf("set_categories")).toEqual([]);
    expect(toastStore.get().toasts.filter((n) => n.message.startsWith("Assigned"))).toEqual([]);
    const select = within(open).getByRole<HTMLSelectElement>("combobox");
    expect(Array.from(select.options).map((o) => o.value)).toEqual(["Work"]);
    expect(select.value).toBe("Work");
  });

  it("the category dialog comes back with the category chosen", async () => {
    const keeper = await mount();
    await click(screen.getByRole("button", { name: "Assign to category" }));
    fireEvent.change(within(dialog()!).getByRole("combobox"), { target: { value: "Play" } });
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 300)));
    const kept = keeper.last();
    cleanup();

    await mount({ set_categories: () => null }, kept);
    expect(within(dialog()!).getByRole<HTMLSelectElement>("combobox").value).toBe("Play");
    await click(screen.getByRole("button", { name: "Assign" }));
    const [{ categories }] = host.callsOf("set_categories") as { categories: CategoryDef[] }[];
    expect(categories.find((c) => c.path[0] === "Play")?.rules.at(-1)?.value).toBe("Editor");
    expect(dialog()).toBeNull();
  });
});

const pause = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 300)));

describe("the timeline kept after a long paste", { timeout: 20_000 }, () => {
  it("a paste too long to keep leaves the rest of the screen kept", async () => {
    const keeper = await mount();
    fireEvent.change(addNoteField(), { target: { value: "x".repeat(300_000) } });
    await click(button("Edit note"));
    fireEvent.change(fieldOf("note")!, { target: { value: "standup moved" } });
    await pause();
    const kept = keeper.last();
    cleanup();

    await mount({}, kept);
    expect(fieldOf("note")?.value).toBe("standup moved");
    expect(addNoteField().value).toBe("");
  });
});

// Shows the timeline again on the same page, as a switch back from another screen does.
const showAgain = async () => {
  cleanup();
  renderInApp(<TimelinePage />, "/timeline");
  await act(settle);
};
describe("the Add note draft", { timeout: 20_000 }, () => {
  it("and the text rescued into it outlast a screen switch until added or dismissed", async () => {
    await mount(
      { add_note: () => null },
      { "timeline.editingNote": { id: 99, text: "moved", date: DAY } },
    );
    fireEvent.change(addNoteField(), { target: { value: "moved on" } });
    await showAgain();
    expect(addNoteField().value).toBe("moved on");
    expect(notice()).toBe(gone("note"));

    await click(button("Close"));
    await showAgain();
    expect([addNoteField().value, notice()]).toEqual(["moved on", null]);

    await click(button("Add"));
    expect(host.callsOf("add_note")).toEqual([
      { body: "moved on", tags: [], date: expect.any(String) },
    ]);
    await showAgain();
    expect(addNoteField().value).toBe("");
  });

  it("is cleared with the program as soon as it was added", async () => {
    const keeper = await mount({ add_note: () => null });
    fireEvent.change(addNoteField(), { target: { value: "met the team" } });
    await act(() => new Promise((resolve) => setTimeout(resolve, 400)));
    expect(keeper.last()["timeline.noteText"]).toBe("met the team");
    // A page that goes right after the note was stored must not bring its text back.
    await click(button("Add"));
    expect(host.callsOf("add_note")).toHaveLength(1);
    expect(keeper.last()).not.toHaveProperty("timeline.noteText");
  });

  it("a cleared field takes the notice of the text moved into it along", async () => {
    await mount({}, { "timeline.editingNote": { id: 99, text: "moved", date: DAY } });
    fireEvent.change(addNoteField(), { target: { value: "" } });
    await showAgain();
    expect([addNoteField().value, notice()]).toEqual(["", null]);
  });
});
