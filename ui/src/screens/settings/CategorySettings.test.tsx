import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import type { CategoryDef, CategoryRule } from "../../lib/types";
import { DateNavProvider } from "../../state/dateNav";
import { toastStore } from "../../state/toastStore";
import { installFakeHost, settle, type FakeHost } from "../../test/fakeHost";
import { inEnglishPage } from "../../test/englishPage";
import { CategorySettings } from "./CategorySettings";

const rule = (value: string) => ({
  field: "app" as const,
  match_type: "contains" as const,
  value,
  ignore_case: true,
});
const stored: CategoryDef[] = [
  { path: ["Work"], rules: [], color: "#111111", weight: 1 },
  { path: ["Work", "Dev"], rules: [rule("Code")], color: "#3B82F6", weight: 2 },
  { path: ["Play"], rules: [rule("Steam")], color: "#fb923c", weight: -1 },
];
const items = [{ kind: "app", value: "Figma", app: null, seconds: 3900 }];

// The shape of the English built-in list: nine entries, "Work" a group over five categories that
// hold nine rules between them.
const builtIn = (path: string, ...values: string[]): CategoryDef => ({
  path: path.split("/"),
  rules: values.map(rule),
  color: "#111111",
  weight: 0,
});
const englishBuiltIns: CategoryDef[] = [
  builtIn("Work"),
  builtIn("Work/Development", "Code", "github.com"),
  builtIn("Work/Office", "Excel", "office.com"),
  builtIn("Work/Communication", "Slack", "zoom.us"),
  builtIn("Work/Design", "Figma", "dribbble.com"),
  builtIn("Work/Research", "wikipedia.org"),
  builtIn("Browsing", "Firefox"),
  builtIn("Browsing/Social", "Mastodon", "reddit.com"),
  builtIn("Browsing/Entertainment", "Spotify", "twitch.tv"),
];

let host: FakeHost;

// The program's answer to the tester for the contains rules these tests use.
const testRules = ({ rules, app, title, domain }: Record<string, unknown>) =>
  (rules as CategoryRule[]).map((r) => {
    const text =
      r.field === "app"
        ? app
        : r.field === "title"
          ? title
          : r.field === "domain"
            ? domain
            : `${app} ${title}`;
    return String(text).toLowerCase().includes(r.value.toLowerCase()) ? "match" : "no_match";
  });

async function mount(handlers: Parameters<typeof installFakeHost>[0] = {}) {
  host = installFakeHost({
    get_categories: () => stored,
    get_dashboard: () => ({ by_app: [{ key: "Slack", seconds: 10, color: null }] }),
    get_uncategorized_items: () => ({ items }),
    set_categories: () => null,
    test_category_rules: testRules,
    get_settings: () => ({ start_of_day: "04:00" }),
    ...handlers,
  });
  render(
    <DateNavProvider>
      <CategorySettings />
    </DateNavProvider>,
  );
  await act(settle);
}

type Handlers = NonNullable<Parameters<typeof installFakeHost>[0]>;

const rows = () =>
  Array.from(document.querySelectorAll(".km-category-row")).map((r) => r.getAttribute("data-path"));
const sent = () =>
  host
    .callsOf("set_categories")
    .map((a) => (a.categories as CategoryDef[]).map((c) => c.path.join("/")));

inEnglishPage();

describe("categories tab", { timeout: 20_000 }, () => {
  it("after a failed load shows the error and never sends its empty list", async () => {
    await mount({
      get_categories: () => {
        throw "DB_ERROR:database is locked";
      },
    });
    expect(screen.getByRole("alert").textContent).toBe("Failed to load data: database is locked");
    fireEvent.click(screen.getByText("Add category"));
    fireEvent.change(screen.getByPlaceholderText("e.g. Coding"), { target: { value: "New" } });
    const save = screen.getByText("Save changes").closest("button")!;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);
    // Triage assignments go through the same save: refused before anything is sent.
    fireEvent.click(screen.getByText("Assign"));
    fireEvent.click(screen.getByText("New category", { selector: "button" }));
    fireEvent.change(screen.getByLabelText("New category path (use / for hierarchy)"), {
      target: { value: "Design" },
    });
    await act(async () => {
      fireEvent.click(screen.getByText("Apply"));
      await settle();
    });
    expect(
      screen.getByText("Failed to apply: Failed to load data: database is locked"),
    ).toBeTruthy();
    expect(host.callsOf("set_categories")).toEqual([]);
  });

  it("renames a category with its children and words a refusal as the save's", async () => {
    await mount();
    expect(rows()).toEqual(["Work", "Work/Dev", "Play"]);
    fireEvent.click(screen.getByText("Work"));
    expect(screen.getByText("Edit Work")).toBeTruthy();
    fireEvent.change(screen.getByDisplayValue("Work"), { target: { value: "Job" } });
    await act(async () => {
      fireEvent.click(screen.getByText("Save changes"));
      await settle();
    });
    expect(sent()).toEqual([["Job", "Job/Dev", "Play"]]);
    expect(rows()).toEqual(["Job", "Job/Dev", "Play"]);

    host.on("set_categories", () => {
      throw "OTHER:カテゴリルールの値が空です";
    });
    fireEvent.click(screen.getByText("Play"));
    await act(async () => {
      fireEvent.click(screen.getByText("Save changes"));
      await settle();
    });
    expect(screen.getByRole("alert").textContent).toBe(
      "Could not save: カテゴリルールの値が空です",
    );
    expect(screen.getByText("Edit Play")).toBeTruthy();
    expect(rows()).toEqual(["Job", "Job/Dev", "Play"]);
  });

  it("tests the open form's unsaved rules and marks the swatch of its colour in any case", async () => {
    await mount();
    fireEvent.click(screen.getByText("Dev"));
    expect(screen.getByLabelText("Color 1").getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelector(".km-rule-tester__result")).toBeNull();
    const result = () =>
      document.querySelector(".km-rule-tester__result")?.getAttribute("data-match");
    fireEvent.change(screen.getByLabelText("Preview app name"), { target: { value: "code" } });
    await act(settle);
    expect(result()).toBe("true");
    fireEvent.click(screen.getByLabelText("Delete App name: Code (case-insensitive)"));
    await act(settle);
    expect(result()).toBe("false");
    fireEvent.click(screen.getByLabelText("Add Slack to classification rules"));
    fireEvent.change(screen.getByLabelText("Preview app name"), { target: { value: "SLACK" } });
    await act(settle);
    expect(result()).toBe("true");
    expect(host.callsOf("set_categories")).toEqual([]);
  });

  it("asks the program whether the rules match, and says when it leaves one out", async () => {
    const figma = String.raw`^[\pL\pN ]{1,60} - Figma$`;
    const answers: Record<string, string[] | Error> = {
      "Design board - Figma": ["match"],
      "pLN - Figma": ["no_match"],
      heavy: ["no_match", "costly"],
      broken: new Error("down"),
    };
    await mount({
      get_categories: () => [
        {
          path: ["Design"],
          rules: [{ field: "title", match_type: "regex", value: figma, ignore_case: true }],
          color: "#111111",
          weight: 0,
        },
      ],
      test_category_rules: ({ title }) => {
        const answer = answers[String(title)];
        if (answer instanceof Error) throw "OTHER:down";
        return answer;
      },
    });
    fireEvent.click(screen.getByText("Design"));
    const title = screen.getByLabelText("Preview window title");
    const shown = async (text: string) => {
      fireEvent.change(title, { target: { value: text } });
      await act(settle);
      return document.querySelector(".km-rule-tester")?.textContent ?? "";
    };
    expect(await shown("Design board - Figma")).toContain("✓ Match");
    expect(host.callsOf("test_category_rules").at(-1)).toEqual({
      rules: [{ field: "title", match_type: "regex", value: figma, ignore_case: true }],
      app: "",
      title: "Design board - Figma",
      domain: "",
    });
    expect(await shown("pLN - Figma")).toContain("✗ No match");
    expect(await shown("heavy")).toContain("Not applied: this pattern is too heavy to match");
    expect(await shown("broken")).toContain("Could not test the rules: down");
  });

  it("imports a file and names the reserved names it skipped", async () => {
    await mount({
      "plugin:dialog|open": () => "/tmp/in.json",
      import_categories: () => ({ categories: [stored[2]], dropped_reserved: ["未分類"] }),
    });
    await act(async () => {
      fireEvent.click(screen.getByText("Import"));
      await settle();
      await settle();
    });
    expect(rows()).toEqual(["Play"]);
    expect(toastStore.get().toasts.map((t) => [t.kind, t.message])).toEqual([
      [
        "info",
        "Categories imported (skipped 1 reserved names: 未分類 — please rename and re-import)",
      ],
    ]);
  });

  it.each([
    ["assign dialog", "Assign"],
    ["suggestion review", "Auto-classify with LLM"],
  ])("the triage %s holds the focus, and Escape closes it", async (_, opener) => {
    await mount({
      suggest_categories: () => [
        {
          kind: "app",
          value: "Figma",
          suggested_path: ["Design"],
          is_new: true,
          rule: { field: "app", match_type: "contains", value: "Figma" },
        },
      ],
    });
    const button = screen.getByText(opener).closest("button")!;
    button.focus();
    await act(async () => {
      fireEvent.click(button);
      await settle();
    });
    const dialog = screen.getByRole("dialog");
    const inside = Array.from(dialog.querySelectorAll<HTMLElement>("input, select, button"));
    expect(document.activeElement).toBe(inside[0]);
    // Tab from the last control and Shift+Tab from the first go round inside the dialog, never
    // out to the page under it.
    inside.at(-1)!.focus();
    fireEvent.keyDown(document.activeElement!, { key: "Tab", code: "Tab" });
    expect(document.activeElement).toBe(inside[0]);
    fireEvent.keyDown(document.activeElement!, {
      key: "Unidentified",
      code: "Tab",
      shiftKey: true,
    });
    expect(document.activeElement).toBe(inside.at(-1));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(host.callsOf("set_categories")).toEqual([]);
  });

  // The editor is often taller than the window: a refusal must sit in the row of the button
  // that was pressed (or the row right beside it) and be announced, not only shown at the top.
  it.each<[string, Handlers, () => void, string, string]>([
    [
      "a new category on a path the list already has",
      {},
      () => {
        fireEvent.click(screen.getByText("Add category"));
        fireEvent.change(screen.getByPlaceholderText("e.g. Coding"), { target: { value: "Work" } });
      },
      "Save changes",
      'A category "Work" already exists; choose another name or parent',
    ],
    [
      "a blank name",
      {},
      () => fireEvent.click(screen.getByText("Add category")),
      "Save changes",
      "Please enter a category name",
    ],
    [
      "a rule the program refuses",
      {
        set_categories: () => {
          throw "OTHER:正規表現が不正です: unclosed group";
        },
      },
      () => {
        fireEvent.click(screen.getByText("Development"));
        fireEvent.change(screen.getByLabelText("Match condition"), { target: { value: "regex" } });
        fireEvent.change(screen.getByLabelText("Classification value"), {
          target: { value: "(a" },
        });
        fireEvent.click(screen.getByText("Add rule"));
      },
      "Save changes",
      "Could not save: The regular expression is not valid: unclosed group",
    ],
    [
      "a delete the program refuses",
      {
        set_categories: () => {
          throw "DB_ERROR:database is locked";
        },
      },
      () => fireEvent.click(screen.getByText("Development")),
      "Delete",
      "Could not delete: database is locked",
    ],
    [
      "a triage category on a path the list already has",
      {},
      () => {
        fireEvent.click(screen.getByText("Assign"));
        fireEvent.click(screen.getByText("New category", { selector: "button" }));
        fireEvent.change(screen.getByLabelText("New category path (use / for hierarchy)"), {
          target: { value: "Work / Design" },
        });
      },
      "Apply",
      'A category "Work/Design" already exists; choose another name or parent',
    ],
  ])("shows %s beside the pressed button", async (_, handlers, prepare, label, text) => {
    await mount({ get_categories: () => englishBuiltIns, ...handlers });
    prepare();
    const button = screen.getByText(label, { selector: "button" });
    await act(async () => {
      fireEvent.click(button);
      await settle();
    });
    const alerts = screen.getAllByRole("alert");
    expect(alerts.map((a) => a.textContent)).toEqual([text]);
    const row = button.parentElement;
    const alert = alerts[0];
    expect([alert.parentElement, alert.previousElementSibling, alert.nextElementSibling]).toContain(
      row,
    );
    // A refusal of the page's own sends nothing; one of the program's came back from one call.
    expect(host.callsOf("set_categories")).toHaveLength(handlers.set_categories ? 1 : 0);
    expect(document.querySelector(".km-category-count")?.textContent).toBe("9");
  });

  it("warns of a costly pattern as it is typed and shows the program's refusal naming it", async () => {
    const refusal =
      "カテゴリ「Work/Development」の正規表現は大きすぎて照合が重くなるため使えません: \\pL{300}x1";
    await mount({
      get_categories: () => englishBuiltIns,
      set_categories: () => {
        throw `OTHER:${refusal}`;
      },
    });
    fireEvent.click(screen.getByText("Development"));
    fireEvent.change(screen.getByLabelText("Match condition"), { target: { value: "regex" } });
    const value = screen.getByLabelText("Classification value");
    fireEvent.change(value, { target: { value: String.raw`\pL+` } });
    expect(document.querySelector(".km-regex-warning")).toBeNull();
    fireEvent.change(value, { target: { value: String.raw`\pL{300}x1` } });
    expect(document.querySelector(".km-regex-warning")?.textContent).toBe(
      "This pattern repeats a Unicode character class many times; saving may refuse it as too heavy to match",
    );
    fireEvent.click(screen.getByText("Add rule"));
    await act(async () => {
      fireEvent.click(screen.getByText("Save changes"));
      await settle();
    });
    expect(screen.getByRole("alert").textContent).toBe(`Could not save: ${refusal}`);
    expect(host.callsOf("set_categories")).toHaveLength(1);
  });

  it("marks the stored rules the program does not apply and keeps them through a save", async () => {
    const regex = (value: string, refused?: "costly" | "invalid") => ({
      ...rule(value),
      match_type: "regex" as const,
      ...(refused ? { refused } : {}),
    });
    const withRefused: CategoryDef[] = [
      ...stored,
      {
        path: ["Design"],
        rules: [
          regex(String.raw`\pL{300}x1`, "costly"),
          regex(String.raw`^[\pL\pN ]{1,60} - Figma$`),
          regex("(x", "invalid"),
        ],
        color: "#222222",
        weight: 0,
      },
    ];
    await mount({ get_categories: () => withRefused });
    fireEvent.click(screen.getByText("Design"));
    const marks = Array.from(document.querySelectorAll('[data-role="rule"]')).map(
      (row) => row.querySelector('[data-role="rule-refusal"]')?.textContent ?? null,
    );
    expect(marks).toEqual([
      "Not applied: this pattern is too heavy to match. Change or remove it",
      null,
      "Not applied: this pattern is not a valid regular expression. Change or remove it",
    ]);
    fireEvent.change(screen.getByDisplayValue("Design"), { target: { value: "Art" } });
    await act(async () => {
      fireEvent.click(screen.getByText("Save changes"));
      await settle();
    });
    const sentRules = (host.callsOf("set_categories")[0].categories as CategoryDef[])[3].rules;
    expect(sentRules.map((r) => r.value)).toEqual([
      String.raw`\pL{300}x1`,
      String.raw`^[\pL\pN ]{1,60} - Figma$`,
      "(x",
    ]);
  });

  it("deletes one of two stored entries of a path without the other's categories", async () => {
    // An imported list that holds "Work" twice: the built-ins and an empty one at the end.
    const imported = [...englishBuiltIns, builtIn("Work")];
    await mount({ get_categories: () => imported });
    const works = screen.getAllByText("Work");
    expect(works).toHaveLength(2);
    fireEvent.click(works[1]);
    await act(async () => {
      fireEvent.click(screen.getByText("Delete", { selector: "button" }));
      await settle();
    });
    const [kept] = host.callsOf("set_categories").map((a) => a.categories as CategoryDef[]);
    expect(kept).toEqual(englishBuiltIns);
    expect(kept.filter((c) => c.path[0] === "Work" && c.path.length > 1)).toHaveLength(5);
    expect(kept.flatMap((c) => (c.path[0] === "Work" ? c.rules : []))).toHaveLength(9);
    expect(document.querySelector(".km-category-count")?.textContent).toBe("9");
  });
});
