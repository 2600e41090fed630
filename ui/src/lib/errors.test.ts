import { describe, expect, it } from "vitest";
import i18n, { t } from "../i18n";
import { errorText, parseCommandError } from "./errors";

describe("parseCommandError", () => {
  it.each([
    [
      "NO_ACTIVITY:この日の記録がありません",
      { code: "NO_ACTIVITY", message: "この日の記録がありません" },
    ],
    ["OTHER:時刻: 12:00 は不正", { code: "OTHER", message: "時刻: 12:00 は不正" }],
    ["DB_ERROR:database error: locked", { code: "DB_ERROR", message: "database error: locked" }],
    [":NO_ACTIVITY", { code: null, message: ":NO_ACTIVITY" }],
    ["NOT_A_CODE:x", { code: null, message: "NOT_A_CODE:x" }],
    [
      "invalid args `date` for command `get_timeline`: expected a string",
      {
        code: null,
        message: "invalid args `date` for command `get_timeline`: expected a string",
      },
    ],
    ["Command get_report not found", { code: null, message: "Command get_report not found" }],
    ["CANCELLED:", { code: "CANCELLED", message: "" }],
  ])("%s", (text, expected) => {
    expect(parseCommandError(text)).toEqual(expected);
  });

  it("reads rejections that are not plain texts", () => {
    expect(parseCommandError(new Error("OTHER:x"))).toEqual({ code: "OTHER", message: "x" });
  });
});

describe("errorText", () => {
  it("uses the code's own text, else the caller's text with the message", async () => {
    await i18n.changeLanguage("en");
    expect(errorText({ code: "CANCELLED", message: "whatever" }, t, "timeline.errorFetch")).toBe(
      "Cancelled",
    );
    expect(errorText({ code: "OTHER", message: "bad" }, t, "timeline.errorFetch")).toBe(
      "Failed to load data: bad",
    );
    expect(errorText({ code: null, message: "<b>x</b>" }, t, "dashboard.errorFetch")).toBe(
      "Failed to load data: <b>x</b>",
    );
    await i18n.changeLanguage("ja");
    expect(errorText({ code: "NO_ACTIVITY", message: "" }, t, "dashboard.errorFetch")).toBe(
      "この日の記録がありません",
    );
  });
});
