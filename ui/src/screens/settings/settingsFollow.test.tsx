// Settings written by someone else (the tour, a sync pass) while a settings screen is open: the
// program says so, the screen shows what is stored, and nothing it saves drops the other write.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { ipcClient } from "../../lib/ipcClient";
import type { ExcludeRule } from "../../lib/types";
import { DateNavProvider } from "../../state/dateNav";
import { SettingsFollower, settingsStore } from "../../state/settingsStore";
import { inEnglishPage } from "../../test/englishPage";
import { installFakeHost, settle, type FakeHost } from "../../test/fakeHost";
import { CollectionSettings } from "./CollectionSettings";
import { ReportSettings } from "./ReportSettings";

inEnglishPage();

let stored: Record<string, unknown>;
let host: FakeHost;

function program(initial: Record<string, unknown>) {
  stored = { language: "en", start_of_day: "04:00", ...initial };
  host = installFakeHost({
    get_settings: () => stored,
    update_settings: ({ patch }) => {
      stored = { ...stored, ...(patch as object) };
      host.emit("settings-changed", null);
      return stored;
    },
    get_dashboard: () => ({ by_app: [] }),
    llm_list_installed: () => ["qwen3-vl:2b", "gemma4:e4b"],
    get_system_specs: () => ({ total_ram_gb: 16 }),
    get_schedule: () => null,
    preview_report_system_prompt: () => [],
  });
}

// Another writer: stores without the page's cache, then the program announces it.
async function writtenElsewhere(patch: Record<string, unknown>) {
  stored = { ...stored, ...patch };
  await act(async () => {
    host.emit("settings-changed", null);
    await settle();
  });
}

async function collectionTab() {
  render(
    <DateNavProvider>
      <CollectionSettings />
      <SettingsFollower />
    </DateNavProvider>,
  );
  await act(settle);
}

const rule = (value: string): ExcludeRule => ({
  field: "app",
  match_type: "contains",
  value,
  ignore_case: true,
});

beforeEach(() => {
  settingsStore.set({ settings: null, ready: false, error: null });
});

describe("settings written elsewhere", { timeout: 20_000 }, () => {
  it("a rule added after a sync pass keeps the rules that pass brought", async () => {
    program({ exclude_rules: [rule("mail")] });
    await collectionTab();
    await writtenElsewhere({ exclude_rules: [rule("mail"), rule("bank")] });
    expect(screen.getByText("bank")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Value to exclude"), { target: { value: "chat" } });
    await act(async () => {
      fireEvent.click(screen.getByText("Add rule"));
      await settle();
    });
    expect((stored.exclude_rules as ExcludeRule[]).map((r) => r.value)).toEqual([
      "mail",
      "bank",
      "chat",
    ]);
  });

  it("the model the tour chose shows in use, and the one it replaced may be deleted", async () => {
    program({
      llm_model: "qwen3-vl:2b",
      report_config: {
        preset: "standard",
        purpose: "record",
        purpose_instruction: "",
        sections: [{ title: "Flow", instruction: "" }],
        custom_instructions: "",
      },
    });
    render(
      <>
        <ReportSettings />
        <SettingsFollower />
      </>,
    );
    await act(settle);
    const stateOf = (id: string) =>
      document
        .querySelector(`.km-model-card[data-model="${id}"] button`)!
        .getAttribute("data-state");
    expect([stateOf("qwen3-vl:2b"), stateOf("gemma4:e4b")]).toEqual(["inUse", "installed"]);

    // The tour writes through the command itself, not through the page's cache.
    await act(async () => {
      await ipcClient.updateSettings({ llm_model: "gemma4:e4b" });
      await settle();
    });
    expect([stateOf("qwen3-vl:2b"), stateOf("gemma4:e4b")]).toEqual(["installed", "inUse"]);
    const deleteGemma = screen.getByLabelText<HTMLButtonElement>("Delete gemma4:e4b");
    expect(deleteGemma.disabled).toBe(true);
  });

  it("a control follows a value stored elsewhere", async () => {
    program({ screenshot_enabled: false, exclude_rules: [] });
    await collectionTab();
    const shots = () =>
      document.querySelector<HTMLInputElement>('[data-setting="screenshot_enabled"]')!;
    expect(shots().checked).toBe(false);
    await writtenElsewhere({ screenshot_enabled: true });
    expect(shots().checked).toBe(true);
  });
});
