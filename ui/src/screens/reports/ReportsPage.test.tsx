// A day's last report failure reads in the page's language, also when it was stored as the back
// end's Japanese text.
import { act, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { inEnglishPage } from "../../test/englishPage";
import { installFakeHost, settle } from "../../test/fakeHost";
import { renderInApp } from "../../test/renderInApp";
import { ReportsPage } from "./ReportsPage";

inEnglishPage();

describe("the reports page", { timeout: 20_000 }, () => {
  it("shows a stored failure through the code it was stored with", async () => {
    installFakeHost({
      get_settings: () => ({ start_of_day: "04:00" }),
      get_report: () => null,
      get_dashboard: () => null,
      list_report_dates: () => [],
      get_report_error: (args) => ({
        date: args.date,
        phase: "text_report",
        message: "モデル qwen3-vl:2b を取得してください",
        occurred_at: 0,
      }),
    });
    renderInApp(<ReportsPage />, "/reports");
    await act(settle);
    expect(
      screen.getByText(
        "The model qwen3-vl:2b is not downloaded. Download it under Settings > Reports.",
      ).parentElement?.dataset.role,
    ).toBe("report-failure");
  });
});
