// A failed report run reads in the page's language where the page has its own text for it, and
// a run being written keeps its Cancel and progress on its own day.
import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { HeaderControls } from "../layout/HeaderControls";
import { inEnglishPage } from "../test/englishPage";
import { installFakeHost, settle } from "../test/fakeHost";
import { deferred, renderInApp } from "../test/renderInApp";
import { ReportsPage } from "../screens/reports/ReportsPage";

inEnglishPage();

describe("a failed report run", { timeout: 20_000 }, () => {
  it.each([
    ["NO_ACTIVITY:この日の記録がありません", "No records for this day"],
    ["GENERATION_IN_PROGRESS:日報を生成中です", "A report is already being generated"],
    ["GENERATION_FAILED:the model answered nothing", "the model answered nothing"],
    [
      "GENERATION_TIMEOUT:選択したモデルの応答が制限時間内に完了しませんでした。処理の軽い gemma 系など、より高速なモデルをお試しください",
      "The selected model did not finish its answer in time. Try a lighter, faster model.",
    ],
    [
      "ENGINE_MISSING:LLM エンジン（llama-server）が見つかりません: /k/llama-server",
      "The model server program (llama-server) was not found: /k/llama-server",
    ],
    [
      "GENERATION_FAILED:日報の生成に失敗しました: モデルを読み込めませんでした: bad magic",
      "The report could not be written: the model could not be loaded; its file may be incomplete or damaged (download it again under Settings > Reports): bad magic",
    ],
  ])("refused with %s reads %s", async (rejection, shown) => {
    installFakeHost({
      get_settings: () => ({ start_of_day: "04:00" }),
      get_report: () => null,
      generate_report: () => {
        throw rejection;
      },
    });
    renderInApp(<HeaderControls path="/reports" />, "/reports");
    await act(settle);
    await act(async () => {
      fireEvent.click(document.querySelector<HTMLElement>('[data-action="generate-report"]')!);
      await settle();
    });
    expect(screen.getByText(shown).getAttribute("data-role")).toBe("report-error");
  });
});

describe("a report being written", { timeout: 20_000 }, () => {
  const button = (action: string) =>
    document.querySelector<HTMLButtonElement>(`[data-action="${action}"]`);
  const click = async (selector: string) => {
    await act(async () => {
      fireEvent.click(document.querySelector<HTMLElement>(selector)!);
      await settle();
    });
  };

  it("keeps its Cancel on its day, and another day says which day it is for", async () => {
    const written = deferred<unknown>();
    const host = installFakeHost({
      get_settings: () => ({ start_of_day: "04:00" }),
      get_report: () => null,
      get_dashboard: () => null,
      list_report_dates: () => [],
      get_report_error: () => null,
      generate_report: () => written.promise,
    });
    renderInApp(
      <>
        <HeaderControls path="/reports" />
        <ReportsPage />
      </>,
      "/reports",
    );
    await act(settle);
    await click('[data-action="generate-report"]');
    const running = host.callsOf("generate_report")[0].date as string;
    await act(async () => {
      host.emit("report-progress", { date: running, phase: "load" });
      await settle();
    });
    expect(screen.getByText("Loading the AI model…")).toBeTruthy();

    // Another day offers no second run and says that one is being written.
    await click('[data-nav="prev"]');
    expect(button("cancel-report")).toBeNull();
    expect(button("generate-report")?.disabled).toBe(true);
    const [y, m, d] = running.split("-").map(Number);
    expect(document.querySelector('[data-role="report-running-elsewhere"]')?.textContent).toBe(
      `A report is being written for ${m}/${d}/${y}`,
    );
    await click('[data-action="generate-report"]');
    expect(host.callsOf("generate_report")).toHaveLength(1);

    // The running day still has its Cancel and its progress.
    await click('[data-nav="next"]');
    expect(button("cancel-report")).toBeTruthy();
    await act(async () => {
      host.emit("report-progress", { date: running, phase: "generate" });
      await settle();
    });
    expect(screen.getByText("Writing report…")).toBeTruthy();

    await act(async () => {
      written.resolve({ date: running, markdown: "## Day\n- wrote", model: "m", generated_at: 1 });
      await settle();
    });
    expect(button("cancel-report")).toBeNull();
    expect(document.querySelector('[data-role="report-error"]')).toBeNull();
    expect(document.querySelector('[data-role="report-running-elsewhere"]')).toBeNull();
  });

  it("hides its day's last failure while it is tried again", async () => {
    const written = deferred<unknown>();
    installFakeHost({
      get_settings: () => ({ start_of_day: "04:00" }),
      get_report: () => null,
      get_dashboard: () => null,
      list_report_dates: () => [],
      get_report_error: (args) => ({
        date: args.date,
        phase: "text_report",
        message: "GENERATION_FAILED:the model answered nothing",
        occurred_at: 0,
      }),
      regenerate: () => written.promise,
    });
    renderInApp(<ReportsPage />, "/reports");
    await act(settle);
    expect(document.querySelector('[data-role="report-failure"]')).toBeTruthy();
    await click('[data-action="failure-regenerate"]');
    expect(document.querySelector('[data-role="report-failure"]')).toBeNull();
    await act(async () => {
      written.reject("GENERATION_FAILED:the model answered nothing");
      await settle();
    });
    expect(document.querySelector('[data-role="report-failure"]')).toBeTruthy();
  });
});
