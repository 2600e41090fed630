// A failed report run reads in the page's language where the page has its own text for it.
import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { HeaderControls } from "../layout/HeaderControls";
import { inEnglishPage } from "../test/englishPage";
import { installFakeHost, settle } from "../test/fakeHost";
import { renderInApp } from "../test/renderInApp";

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
