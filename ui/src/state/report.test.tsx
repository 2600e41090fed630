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
