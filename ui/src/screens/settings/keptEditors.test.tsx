// What the settings editors hold unsaved survives the page being let go and loaded again; what
// was saved, cancelled or made for another record does not come back.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { describe, expect, it } from "vitest";
import type { CategoryDef, ReportConfig } from "../../lib/types";
import { DateNavProvider } from "../../state/dateNav";
import { settingsStore } from "../../state/settingsStore";
import { restoreViewState } from "../../state/viewState";
import { inEnglishPage } from "../../test/englishPage";
import { installFakeHost, installViewKeeper, settle, type Handler } from "../../test/fakeHost";
import { CategorySettings } from "./CategorySettings";
import { CollectionSettings } from "./CollectionSettings";
import { ReportSettings } from "./ReportSettings";

inEnglishPage();

const rule = (value: string) => ({
  field: "app" as const,
  match_type: "contains" as const,
  value,
  ignore_case: true,
});
const devCategory: CategoryDef = {
  path: ["Work", "Dev"],
  rules: [rule("Code")],
  color: "#3B82F6",
  weight: 2,
};
const config: ReportConfig = {
  preset: "standard",
  purpose: "record",
  purpose_instruction: "",
  sections: ["One", "Two"].map((title) => ({ title, instruction: "" })),
  custom_instructions: "",
};

// The program as the editors see it.
function installProgram(handlers: Record<string, Handler>) {
  installFakeHost({
    get_settings: () => ({
      start_of_day: "04:00",
      collect_interval: 5,
      exclude_rules: [],
      report_config: config,
    }),
    update_settings: (args) => ({ report_config: config, ...(args.patch as object) }),
    get_dashboard: () => ({ by_app: [] }),
    get_categories: () => [{ path: ["Work"], rules: [], color: "#111111", weight: 1 }, devCategory],
    get_uncategorized_items: () => ({
      items: [{ kind: "app", value: "Figma", app: null, seconds: 60 }],
    }),
    set_categories: () => null,
    test_category_rules: ({ rules }) => (rules as unknown[]).map(() => "no_match"),
    llm_list_installed: () => [],
    get_system_specs: () => ({ total_ram_gb: 8 }),
    get_schedule: () => null,
    set_schedule: () => null,
    preview_report_system_prompt: () => [],
    ...handlers,
  });
}

const wait = (ms: number) => act(() => new Promise<void>((r) => setTimeout(r, ms)));

async function showPage(
  screenElement: ReactElement,
  kept: unknown,
  handlers: Record<string, Handler>,
) {
  settingsStore.set({ settings: null, ready: false, error: null });
  installProgram(handlers);
  const keeper = installViewKeeper(kept);
  await restoreViewState();
  render(<DateNavProvider>{screenElement}</DateNavProvider>);
  await act(settle);
  await act(settle);
  return keeper;
}

// Shows the screen, lets the user act, lets the page go once typing has been handed over, and
// shows the screen again in a fresh page from what the program kept.
async function aroundRelease(
  screenElement: ReactElement,
  act1: () => Promise<void> | void,
  handlers: { before?: Record<string, Handler>; after?: Record<string, Handler> } = {},
) {
  const keeper = await showPage(screenElement, null, handlers.before ?? {});
  await act1();
  await act(settle);
  await wait(300);
  const kept = keeper.last();
  cleanup();
  await showPage(screenElement, kept, handlers.after ?? handlers.before ?? {});
}

const typeInto = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
const valueOf = (label: string) => screen.getByLabelText<HTMLInputElement>(label).value;
const click = (text: string) =>
  fireEvent.click(screen.getByText(text, { selector: "button, button *" }));
const openDev = () => fireEvent.click(screen.getByText("Dev"));
const nameField = () => screen.queryByPlaceholderText<HTMLInputElement>("e.g. Coding");

describe("settings editors across a page release", { timeout: 20_000 }, () => {
  it.each([
    [
      "the exclusion rule being typed, with its match type",
      <CollectionSettings />,
      () => {
        typeInto("Match condition", "regex");
        typeInto("Value to exclude", "(zoom|meet");
      },
      () => {
        expect(valueOf("Value to exclude")).toBe("(zoom|meet");
        expect(valueOf("Match condition")).toBe("regex");
      },
    ],
    [
      "a number typed in a field that still has the focus, focused again",
      <CollectionSettings />,
      () => {
        screen.getByLabelText("Collection interval (sec)").focus();
        typeInto("Collection interval (sec)", "17");
      },
      () => {
        expect(valueOf("Collection interval (sec)")).toBe("17");
        expect(document.activeElement).toBe(screen.getByLabelText("Collection interval (sec)"));
      },
    ],
    [
      "a category's unsaved edits and the rule being typed",
      <CategorySettings />,
      () => {
        openDev();
        fireEvent.change(nameField()!, { target: { value: "Development" } });
        typeInto("Classification value", "vim");
        typeInto("Preview app name", "code");
      },
      () => {
        expect(screen.getByText("Edit Development")).toBeTruthy();
        expect(nameField()!.value).toBe("Development");
        expect(valueOf("Classification value")).toBe("vim");
        expect(valueOf("Preview app name")).toBe("code");
      },
    ],
    [
      "the assign dialog's choices",
      <CategorySettings />,
      () => {
        click("Assign");
        typeInto("Classification value", "Figm");
        click("New category");
        typeInto("New category path (use / for hierarchy)", "Design/UI");
      },
      () => {
        const dialog = screen.getByRole("dialog");
        expect(dialog.querySelector<HTMLInputElement>("input")!.value).toBe("Figm");
        expect(valueOf("New category path (use / for hierarchy)")).toBe("Design/UI");
      },
    ],
    [
      "the suggestion review's edits and choices",
      <CategorySettings />,
      async () => {
        click("Auto-classify with LLM");
        await act(settle);
        fireEvent.click(screen.getByLabelText("Figma → Design"));
        typeInto("Classification value", "Figma.app");
      },
      () => {
        expect(screen.getByLabelText<HTMLInputElement>("Figma → Design").checked).toBe(false);
        expect(valueOf("Classification value")).toBe("Figma.app");
      },
    ],
    [
      "a report configuration that could not be saved yet",
      <ReportSettings />,
      () => {
        typeInto("Section 2 title", " ");
        typeInto("Section 1 instruction", "only meetings");
      },
      () => {
        expect(valueOf("Section 2 title")).toBe(" ");
        expect(valueOf("Section 1 instruction")).toBe("only meetings");
      },
    ],
    [
      "a report time chosen while the report is off",
      <ReportSettings />,
      () => typeInto("Auto-generate time", "07:45"),
      () => expect(valueOf("Auto-generate time")).toBe("07:45"),
    ],
  ])("keeps %s", async (_, element, typing, check) => {
    await aroundRelease(element, typing, {
      before: {
        suggest_categories: () => [
          {
            kind: "app",
            value: "Figma",
            suggested_path: ["Design"],
            is_new: true,
            rule: { field: "app", match_type: "contains", value: "Figma", ignore_case: true },
            confidence: null,
          },
        ],
      },
    });
    check();
  });

  it.each([
    [
      "a stored exclusion rule",
      <CollectionSettings />,
      () => {
        typeInto("Value to exclude", "zoom");
        click("Add rule");
      },
      () => expect(valueOf("Value to exclude")).toBe(""),
      {},
    ],
    [
      "a number saved when its field was left",
      <CollectionSettings />,
      () => {
        typeInto("Collection interval (sec)", "17");
        fireEvent.blur(screen.getByLabelText("Collection interval (sec)"));
      },
      // The program here keeps 5 whatever is sent: what shows is what it stored.
      () => expect(valueOf("Collection interval (sec)")).toBe("5"),
      {},
    ],
    [
      "a saved category",
      <CategorySettings />,
      () => {
        openDev();
        fireEvent.change(nameField()!, { target: { value: "Development" } });
        click("Save changes");
      },
      () => expect(nameField()).toBeNull(),
      {},
    ],
    [
      "a cancelled category edit",
      <CategorySettings />,
      () => {
        openDev();
        fireEvent.change(nameField()!, { target: { value: "Development" } });
        click("Cancel");
      },
      () => expect(nameField()).toBeNull(),
      {},
    ],
    [
      "an edit made to a category whose place another holds now",
      <CategorySettings />,
      () => {
        openDev();
        fireEvent.change(nameField()!, { target: { value: "Development" } });
      },
      () => expect(nameField()).toBeNull(),
      {
        after: {
          // Its place now holds another category.
          get_categories: () => [
            devCategory,
            { path: ["Work"], rules: [], color: "#111111", weight: 1 },
          ],
        },
      },
    ],
    [
      "a cancelled assign dialog",
      <CategorySettings />,
      () => {
        click("Assign");
        typeInto("Classification value", "Figm");
        click("Cancel");
      },
      () => expect(screen.queryByRole("dialog")).toBeNull(),
      {},
    ],
    [
      "an assign dialog for an item no longer listed",
      <CategorySettings />,
      () => {
        click("Assign");
        typeInto("Classification value", "Figm");
      },
      () => expect(screen.queryByRole("dialog")).toBeNull(),
      { after: { get_uncategorized_items: () => ({ items: [] }) } },
    ],
    [
      "a saved report configuration, read back as stored",
      <ReportSettings />,
      () => typeInto("Section 1 instruction", "only meetings"),
      () => expect(valueOf("Section 1 instruction")).toBe(""),
      {},
    ],
  ])("does not bring back %s", async (_, element, acting, check, handlers) => {
    await aroundRelease(element, acting, handlers);
    check();
  });

  it("refuses to apply a kept assign dialog whose category has gone, and offers what is there", async () => {
    const sent: CategoryDef[][] = [];
    const renamed: CategoryDef = { ...devCategory, path: ["Work", "Code"] };
    const openAssign = () => {
      click("Assign");
    };
    await aroundRelease(<CategorySettings />, openAssign, {
      after: {
        get_categories: () => [{ path: ["Work"], rules: [], color: "#111111", weight: 1 }, renamed],
        set_categories: (args) => {
          sent.push(args.categories as CategoryDef[]);
          return null;
        },
      },
    });
    const apply = () =>
      act(async () => {
        click("Apply");
        await settle();
      });
    await apply();
    expect(screen.getByRole("alert").textContent).toBe(
      'The category "Work/Dev" no longer exists; choose another one',
    );
    expect(sent).toEqual([]);
    expect(screen.getByLabelText<HTMLSelectElement>("Select a category").value).toBe("Work/Code");
    await apply();
    expect(sent.map((list) => list.map((c) => [c.path.join("/"), c.rules.length]))).toEqual([
      [
        ["Work", 0],
        ["Work/Code", 2],
      ],
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
