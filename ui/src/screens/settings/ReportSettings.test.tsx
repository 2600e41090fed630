import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { applyLanguage } from "../../i18n";
import type { ReportConfig } from "../../lib/types";
import { settingsStore } from "../../state/settingsStore";
import { flush as flushOnce, installFakeHost, type FakeHost } from "../../test/fakeHost";

// Lets chained answers settle, also on a busy machine.
const flush = async () => {
  for (let i = 0; i < 5; i++) await flushOnce();
};
import { ReportSettings } from "./ReportSettings";

const config: ReportConfig = {
  preset: "standard",
  purpose: "record",
  purpose_instruction: "",
  sections: ["One", "Two", "Three"].map((title) => ({ title, instruction: "" })),
  custom_instructions: "",
};
const settings = { llm_model: "gemma4:e4b", report_config: config, language: "en" };
const wait = (ms: number) => act(() => new Promise<void>((r) => setTimeout(r, ms)));

let host: FakeHost;
let installed: string[];

async function mount(handlers: Parameters<typeof installFakeHost>[0] = {}) {
  host = installFakeHost({
    get_settings: () => settings,
    update_settings: (args) => ({ ...settings, ...(args.patch as object) }),
    llm_list_installed: () => installed,
    get_system_specs: () => ({ total_ram_gb: 8 }),
    get_schedule: () => "07:30",
    set_schedule: () => null,
    llm_download_model: () => null,
    llm_delete_model: () => null,
    preview_report_system_prompt: (args) => [
      { kind: "lock", text: `sections ${(args.config as ReportConfig).sections.length}` },
    ],
    ...handlers,
  });
  render(<ReportSettings />);
  await act(flush);
  await act(flush);
}

const titles = () =>
  Array.from(document.querySelectorAll<HTMLInputElement>(".km-section-title")).map((i) => i.value);
const savedConfigs = () =>
  host.callsOf("update_settings").flatMap((a) => {
    const patch = a.patch as { report_config?: ReportConfig };
    return patch.report_config ? [patch.report_config.sections.map((s) => s.title)] : [];
  });
const cardButton = (id: string) =>
  document.querySelector<HTMLButtonElement>(`.km-model-card[data-model="${id}"] button`)!;

beforeEach(() => {
  applyLanguage("en");
  installed = [];
  settingsStore.set({ settings: null, ready: false, error: null });
});
afterEach(() => {
  cleanup();
  applyLanguage("ja");
});

describe("report content editor", { timeout: 20_000 }, () => {
  it("reorders by keyboard, saves each move and previews 400 ms after the last change", async () => {
    await mount();
    const cards = () => document.querySelectorAll<HTMLElement>(".km-section-card");
    fireEvent.keyDown(cards()[0], { key: "ArrowUp", altKey: true });
    expect(savedConfigs()).toEqual([]);
    fireEvent.keyDown(cards()[0], { key: "ArrowDown", altKey: true });
    fireEvent.keyDown(cards()[2], { key: "ArrowDown", altKey: true });
    expect(titles()).toEqual(["Two", "One", "Three"]);
    await act(flush);
    expect(savedConfigs()).toEqual([["Two", "One", "Three"]]);
    const previews = host.callsOf("preview_report_system_prompt").length;
    for (
      let i = 0;
      i < 300 && host.callsOf("preview_report_system_prompt").length === previews;
      i++
    )
      await wait(100);
    expect(host.callsOf("preview_report_system_prompt").length).toBeGreaterThan(previews);
    await act(flush);
    expect(host.callsOf("preview_report_system_prompt").at(-1)?.language).toBe("en");
    expect(document.querySelector(".km-prompt-block")?.textContent).toContain("sections 3");
  });

  it("keeps a blank title out of every save until it is filled again", async () => {
    await mount();
    fireEvent.change(screen.getByLabelText("Section 2 title"), { target: { value: "  " } });
    fireEvent.click(screen.getByText("Concise"));
    await act(flush);
    expect(savedConfigs()).toEqual([]);
    fireEvent.change(screen.getByLabelText("Section 2 title"), { target: { value: "Back" } });
    await act(flush);
    expect(savedConfigs()).toEqual([["One", "Back", "Three"]]);
  });

  it("shows a refused save and the stored configuration again", async () => {
    await mount({
      update_settings: () => {
        throw "OTHER:disk full";
      },
    });
    fireEvent.click(screen.getByLabelText("+ Add section"));
    expect(titles()).toEqual(["One", "Two", "Three", "New section"]);
    await act(flush);
    await act(flush);
    expect(screen.getByRole("alert").textContent).toBe("Failed to save settings: disk full");
    expect(titles()).toEqual(["One", "Two", "Three"]);
  });

  it("stops at eight sections and keeps the last one", async () => {
    await mount();
    for (let i = 0; i < 6; i++) fireEvent.click(screen.getByLabelText("Next Actions"));
    expect(titles()).toHaveLength(8);
    expect(screen.getByLabelText<HTMLButtonElement>("+ Add section").disabled).toBe(true);
    expect(screen.getByText("Max 8 sections")).toBeTruthy();
    for (let i = 0; i < 8; i++) fireEvent.click(document.querySelector(".km-section-card button")!);
    expect(titles()).toEqual(["Next Actions"]);
  });
});

describe("models and schedule", { timeout: 20_000 }, () => {
  it("follows a download from the card it started to the model in use", async () => {
    await mount();
    expect(
      Array.from(document.querySelectorAll(".km-model-card")).map((c) =>
        c.getAttribute("data-fit"),
      ),
    ).toEqual(["slow", "notRecommended"]);
    fireEvent.click(cardButton("qwen3-vl:2b"));
    expect(host.callsOf("llm_download_model")).toEqual([{ modelId: "qwen3-vl:2b" }]);
    act(() =>
      host.emit("model-download-progress", {
        phase: "downloading-model",
        percent: 42,
        completed_bytes: 42,
        total_bytes: 100,
      }),
    );
    expect(cardButton("qwen3-vl:2b").textContent).toBe("Downloading… 42%");
    expect(cardButton("qwen3-vl:2b").getAttribute("aria-label")).toBe(
      "Cancel Qwen3-VL 2B (qwen3-vl:2b)",
    );
    expect(cardButton("gemma4:e4b").disabled).toBe(true);
    expect(document.querySelector(".km-model-status")?.textContent).toBe("●Fetching…");
    act(() => host.emit("model-download-progress", { phase: "verifying", percent: 7 }));
    expect(cardButton("qwen3-vl:2b").textContent).toBe("Verifying… 7%");
    installed = ["qwen3-vl:2b"];
    await act(async () => {
      host.emit("model-download-progress", { phase: "complete", percent: 100 });
      await flush();
    });
    expect(cardButton("qwen3-vl:2b").textContent).toBe("Use this model");
    await act(async () => {
      fireEvent.click(cardButton("qwen3-vl:2b"));
      await flush();
    });
    expect(cardButton("qwen3-vl:2b").textContent).toBe("In use");
    expect(screen.getByLabelText<HTMLButtonElement>("Delete qwen3-vl:2b").disabled).toBe(true);
    expect(document.querySelector(".km-current-model")?.textContent).toBe("qwen3-vl:2b");
  });

  it("says why a download failed in the user's language, and offers the download again", async () => {
    await mount();
    const cases = [
      {
        event: {
          phase: "error",
          message: "ollama error: DL に失敗しました: 接続が拒否されました（x）",
          cause: "refused",
        },
        shown: "The download server refused the connection. Try again later.",
      },
      {
        event: {
          phase: "error",
          message: "ollama error: DL に失敗しました: ホスト名を解決できません（x）",
          cause: "hostUnknown",
        },
        shown:
          "Could not find the download server. Check that you are connected to the internet, then try again.",
      },
      {
        event: {
          phase: "error",
          message: "ollama error: DL に失敗しました: 接続がタイムアウトしました（x）",
          cause: "timedOut",
        },
        shown:
          "The download server did not answer in time. Check your network connection, then try again.",
      },
      // A failure the page has no words of its own for shows the program's message.
      {
        event: { phase: "error", message: "ollama error: DL に失敗しました: HTTP 404" },
        shown: "ollama error: DL に失敗しました: HTTP 404",
      },
    ];
    for (const { event, shown } of cases) {
      fireEvent.click(cardButton("qwen3-vl:2b"));
      act(() =>
        host.emit("model-download-progress", {
          phase: "downloading-model",
          percent: 3,
          completed_bytes: 3,
          total_bytes: 100,
        }),
      );
      expect(document.querySelector(".km-download-error")).toBeNull();
      await act(async () => {
        host.emit("model-download-progress", event);
        await flush();
      });
      expect(document.querySelector(".km-model-status")?.textContent).toBe("●Error");
      expect(document.querySelector(".km-download-error")?.textContent).toBe(shown);
      expect(cardButton("qwen3-vl:2b").dataset.state).toBe("notInstalled");
      expect(cardButton("qwen3-vl:2b").disabled).toBe(false);
    }
    expect(host.callsOf("llm_download_model")).toHaveLength(cases.length);
  });

  it("shows a stored time switched on and sends null when switched off", async () => {
    await mount();
    const time = screen.getByLabelText<HTMLInputElement>("Auto-generate time");
    expect([time.value, time.disabled]).toEqual(["07:30", false]);
    await act(async () => {
      fireEvent.click(screen.getByLabelText("Auto-generate schedule"));
      await flush();
    });
    expect(host.callsOf("set_schedule")).toEqual([{ time: null }]);
    expect(time.disabled).toBe(true);
  });
});
