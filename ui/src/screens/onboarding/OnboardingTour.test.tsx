import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { applyLanguage } from "../../i18n";
import { tourStore } from "../../state/tourStore";
import { flush as flushOnce, installFakeHost, type FakeHost } from "../../test/fakeHost";

// Lets chained answers settle, also on a busy machine.
const flush = async () => {
  for (let i = 0; i < 5; i++) await flushOnce();
};
import { DeepLinkListener } from "./DeepLinkListener";
import { OnboardingGate } from "./OnboardingGate";

let host: FakeHost;

function Where() {
  return <span data-testid="where">{useLocation().pathname}</span>;
}

async function mount(handlers: Parameters<typeof installFakeHost>[0] = {}) {
  host = installFakeHost({
    get_settings: () => ({ onboarding_completed: false, llm_model: "" }),
    update_settings: (args) => ({ llm_model: "", ...(args.patch as object) }),
    get_recording_state: () => false,
    set_recording: () => null,
    llm_list_installed: () => [],
    get_system_specs: () => ({ total_ram_gb: 16 }),
    llm_download_model: () => null,
    llm_cancel_download: () => null,
    ...handlers,
  });
  render(
    <MemoryRouter initialEntries={["/timeline"]}>
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
      <OnboardingGate />
      <DeepLinkListener />
    </MemoryRouter>,
  );
  await act(flush);
  await act(flush);
}

const saves = () => host.callsOf("update_settings").map((a) => a.patch);
const dialog = () => document.querySelector(".km-onboard");
const next = () => fireEvent.click(screen.getByText("Next"));

beforeEach(() => {
  applyLanguage("en");
  tourStore.set(false);
});
afterEach(() => {
  cleanup();
  applyLanguage("ja");
});

describe("first-run tour", { timeout: 20_000 }, () => {
  it("opens on its first page, walks to Get started, and saves once however often it is closed", async () => {
    await mount();
    expect(screen.getByText("Step 1 / 6")).toBeTruthy();
    expect(screen.queryByText("Back")).toBeNull();
    for (let i = 0; i < 5; i++) next();
    expect(screen.getByText("Step 6 / 6")).toBeTruthy();
    expect(screen.queryByText("Next")).toBeNull();
    expect(screen.getByText("Skip")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "Escape" });
    await act(flush);
    expect(dialog()).toBeNull();
    expect(saves()).toEqual([{ onboarding_completed: true }]);
  });

  it("stays closed when the tour was completed, and opens again on request", async () => {
    await mount({ get_settings: () => ({ onboarding_completed: true }) });
    expect(dialog()).toBeNull();
    act(() => tourStore.set(true));
    expect(screen.getByText("Step 1 / 6")).toBeTruthy();
    fireEvent.click(screen.getByText("Skip"));
    await act(flush);
    expect(saves()).toEqual([{ onboarding_completed: true }]);
  });

  it("opens the category editor from step 3 and finishes there", async () => {
    await mount();
    next();
    next();
    fireEvent.click(screen.getByText("Open category editor"));
    await act(flush);
    expect(screen.getByTestId("where").textContent).toBe("/settings/categories");
    expect(dialog()).toBeNull();
    expect(saves()).toEqual([{ onboarding_completed: true }]);
  });

  it("follows recording from step 2 without advancing", async () => {
    await mount();
    next();
    fireEvent.click(screen.getByText("Turn on recording"));
    expect(host.callsOf("set_recording")).toEqual([{ enabled: true }]);
    act(() => host.emit("recording-changed", true));
    expect(
      screen.getByText<HTMLButtonElement>("Recording is already on").closest("button")!.disabled,
    ).toBe(true);
    expect(screen.getByText("Step 2 / 6")).toBeTruthy();
  });

  it("is held at step 5 while its download runs, and selects the model when it completes", async () => {
    let installed: string[] = [];
    await mount({ llm_list_installed: () => installed });
    for (let i = 0; i < 4; i++) next();
    expect(
      document
        .querySelector(".km-model-card__recommended")
        ?.closest(".km-model-card")
        ?.getAttribute("data-model"),
    ).toBe("qwen3-vl:2b");
    const button = (id: string) =>
      document.querySelector<HTMLButtonElement>(`.km-model-card[data-model="${id}"] button`)!;
    fireEvent.click(button("qwen3-vl:2b"));
    await act(flush);
    expect(host.callsOf("llm_download_model")).toEqual([{ modelId: "qwen3-vl:2b" }]);
    act(() => host.emit("model-download-progress", { phase: "downloading-model", percent: 30 }));
    expect(button("qwen3-vl:2b").textContent).toBe("Downloading… 30%");
    fireEvent.click(button("gemma4:e4b"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByText<HTMLButtonElement>("Skip").closest("button")!.disabled).toBe(true);
    expect(screen.getByText<HTMLButtonElement>("Next").closest("button")!.disabled).toBe(true);
    expect(dialog()).not.toBeNull();
    expect(host.callsOf("llm_download_model")).toHaveLength(1);

    installed = ["qwen3-vl:2b"];
    await act(async () => {
      host.emit("model-download-progress", { phase: "complete", percent: 100 });
      await flush();
      await flush();
    });
    expect(saves()).toEqual([{ llm_model: "qwen3-vl:2b" }]);
    expect(button("qwen3-vl:2b").textContent).toBe("In use");
    expect(screen.getByText<HTMLButtonElement>("Next").closest("button")!.disabled).toBe(false);
  });

  it("says under the card why its download failed, and a second try starts over", async () => {
    await mount();
    for (let i = 0; i < 4; i++) next();
    const button = (id: string) =>
      document.querySelector<HTMLButtonElement>(`.km-model-card[data-model="${id}"] button`)!;
    const errorLine = (id: string) =>
      document.querySelector(`.km-model-card[data-model="${id}"] .km-download-error`);
    fireEvent.click(button("qwen3-vl:2b"));
    await act(flush);
    act(() => host.emit("model-download-progress", { phase: "downloading-model", percent: 5 }));
    await act(async () => {
      host.emit("model-download-progress", {
        phase: "error",
        message:
          "ollama error: DL に失敗しました: 接続が途中で切れました。もう一度取得すると続きから再開します（x）",
        cause: "interrupted",
      });
      await flush();
    });
    expect(errorLine("qwen3-vl:2b")?.textContent).toBe(
      "The connection broke off during the download. Download again to continue where it stopped.",
    );
    expect(errorLine("gemma4:e4b")).toBeNull();
    expect(button("qwen3-vl:2b").textContent).toBe("Download");
    expect(screen.getByText<HTMLButtonElement>("Next").closest("button")!.disabled).toBe(false);

    fireEvent.click(button("qwen3-vl:2b"));
    await act(flush);
    expect(host.callsOf("llm_download_model")).toHaveLength(2);
    expect(errorLine("qwen3-vl:2b")).toBeNull();
  });

  it('moves to the settings screen on the deep link "settings" only', async () => {
    await mount({ get_settings: () => ({ onboarding_completed: true }) });
    act(() => host.emit("deep-link", "nowhere"));
    expect(screen.getByTestId("where").textContent).toBe("/timeline");
    act(() => host.emit("deep-link", "settings"));
    expect(screen.getByTestId("where").textContent).toBe("/settings");
  });
});
