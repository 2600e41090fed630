import { describe, expect, it } from "vitest";
import { t } from "../i18n";
import {
  addDays,
  addMonths,
  dayStartEpoch,
  formatDuration,
  logicalToday,
  msUntilNextDayBoundary,
  periodRange,
  rangeLabel,
} from "./dates";

const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) =>
  new Date(y, mo - 1, d, h, mi, s);

// Page tests run in New York time: clocks jump from 02:00 to 03:00 on 2024-03-10 and back on 2024-11-03.
describe("logical day", () => {
  it.each([
    [local(2024, 3, 10, 3, 59), "04:00", "2024-03-09"],
    [local(2024, 3, 10, 4, 0), "04:00", "2024-03-10"],
    [local(2024, 3, 10, 0, 0), "00:00", "2024-03-10"],
    [local(2024, 3, 10, 23, 59), "00:00", "2024-03-10"],
    [local(2024, 3, 1, 1, 0), "04:00", "2024-02-29"],
    [local(2024, 3, 1, 1, 0), "", "2024-03-01"],
    [local(2024, 3, 1, 1, 0), "xx:yy", "2024-03-01"],
  ])("%s with start %s is %s", (now, sod, expected) => {
    expect(logicalToday(now, sod)).toBe(expected);
  });

  it("counts the time to the next start of day, across daylight saving", () => {
    expect(msUntilNextDayBoundary(local(2024, 3, 10, 3, 59, 30), "04:00")).toBe(30_000);
    expect(msUntilNextDayBoundary(local(2024, 6, 1, 4, 0, 0), "04:00")).toBe(86_400_000);
    // The spring night has 23 hours, the autumn one 25.
    expect(msUntilNextDayBoundary(local(2024, 3, 9, 4, 0, 0), "04:00")).toBe(23 * 3_600_000);
    expect(msUntilNextDayBoundary(local(2024, 11, 2, 4, 0, 0), "04:00")).toBe(25 * 3_600_000);
  });

  it("gives the start of a date as Unix seconds, or nothing for an incomplete date", () => {
    expect(dayStartEpoch("2024-03-10", "04:00")).toBe(Date.UTC(2024, 2, 10, 8, 0) / 1000);
    expect(dayStartEpoch("2024-00-10", "04:00")).toBeNull();
    expect(dayStartEpoch("", "04:00")).toBeNull();
  });
});

describe("calendar arithmetic", () => {
  it.each([
    ["2024-03-09", 1, "2024-03-10"],
    ["2024-03-10", 1, "2024-03-11"],
    ["2024-11-03", -1, "2024-11-02"],
    ["2024-12-31", 1, "2025-01-01"],
  ])("addDays(%s, %i) = %s", (date, n, expected) => expect(addDays(date, n)).toBe(expected));

  it.each([
    ["2024-01-31", 1, "2024-02-29"],
    ["2024-03-31", -1, "2024-02-29"],
    ["2023-03-31", -1, "2023-02-28"],
    ["2024-12-15", 1, "2025-01-15"],
    ["2024-01-15", -13, "2022-12-15"],
  ])("addMonths(%s, %i) = %s", (date, n, expected) => expect(addMonths(date, n)).toBe(expected));

  it("ranges run Monday to Sunday and over whole months", () => {
    expect(periodRange("2024-03-10", "week")).toEqual({ start: "2024-03-04", end: "2024-03-10" });
    expect(periodRange("2024-03-04", "week")).toEqual({ start: "2024-03-04", end: "2024-03-10" });
    expect(periodRange("2024-02-10", "month")).toEqual({ start: "2024-02-01", end: "2024-02-29" });
    expect(periodRange("2024-02-10", "day")).toEqual({ start: "2024-02-10", end: "2024-02-10" });
  });
});

describe("labels", () => {
  it("formats durations", () => {
    expect([59, 60, 3599, 3600, 7260, -5, 59.9].map(formatDuration)).toEqual([
      "59s",
      "1m",
      "59m",
      "1h 0m",
      "2h 1m",
      "0s",
      "59s",
    ]);
  });

  it("labels ranges in the current language", async () => {
    const { default: i18n } = await import("../i18n");
    await i18n.changeLanguage("en");
    expect(rangeLabel("week", "2024-03-04", "2024-03-10", true, t)).toBe("3/4 – 3/10 (this week)");
    expect(rangeLabel("week", "2024-03-04", "2024-03-10", false, t)).toBe("3/4 – 3/10");
    expect(rangeLabel("month", "2025-03-01", "2025-03-31", false, t)).toBe("3/2025");
    expect(rangeLabel("day", "2024-03-04", "2024-03-04", true, t)).toBe("3/4");
    await i18n.changeLanguage("ja");
    expect(rangeLabel("month", "2025-03-01", "2025-03-31", true, t)).toBe("2025年3月（今月）");
  });
});
