import { describe, expect, it } from "vitest";
import i18n, { loadLanguage, t } from "../../i18n";
import {
  barPercent,
  bucketLabel,
  deriveDashboard,
  formatElapsed,
  leafRing,
  scoreLabel,
  signedScore,
  timeAxisTicks,
  timeTickLabel,
  topLevelRing,
} from "./dashboardLogic";
import type { Analytics } from "../../lib/types";

describe("score texts", () => {
  it.each([
    [null, "No score", "—"],
    [2, "Focused", "+2.0"],
    [1.5, "Focused", "+1.5"],
    [1.4, "Mostly productive", "+1.4"],
    [0.5, "Mostly productive", "+0.5"],
    [0, "Neutral", "0.0"],
    [-0.4, "Neutral", "-0.4"],
    [-0.5, "Slightly wasteful", "-0.5"],
    [-1.5, "Wasteful", "-1.5"],
  ])("%s reads %s", async (score, label, signed) => {
    await i18n.changeLanguage("en");
    expect(scoreLabel(score, t)).toBe(label);
    expect(signedScore(score)).toBe(signed);
  });

  // The scale's end beside the score is written with the language's own separator.
  it.each([
    ["de", 0.94, "+0,9", "/ +2,0"],
    ["fr", -1.25, "-1,3", "/ +2,0"],
    ["en", 0.94, "+0.9", "/ +2.0"],
    ["ja", -0.04, "0.0", "/ +2.0"],
  ])("in %s %s reads %s beside %s", async (language, score, signed, max) => {
    await loadLanguage(language);
    await i18n.changeLanguage(language);
    expect(`${signedScore(score, language)} ${t("dashboard.scoreMax")}`).toBe(`${signed} ${max}`);
    await i18n.changeLanguage("en");
  });
});

describe("the time axis", () => {
  // A day's hourly bars of up to 2 h 15 m read "0h 1h 1h 2h 2h" when labels were rounded hours.
  it.each([
    [0, ["0h", "1m"]],
    [1500, ["0h", "10m", "20m", "30m"]],
    [5400, ["0h", "30m", "1h", "1h 30m"]],
    [8100, ["0h", "1h", "2h", "3h"]],
    [25_000, ["0h", "2h", "4h", "6h", "8h"]],
    [90_000, ["0h", "12h", "24h", "36h"]],
    [400_000, ["0h", "48h", "96h", "144h"]],
  ])("has distinct, exact labels up to a highest bar of %i s", (highest, labels) => {
    const ticks = timeAxisTicks(highest);
    expect(ticks.map(timeTickLabel)).toEqual(labels);
    expect(ticks[ticks.length - 1]).toBeGreaterThanOrEqual(highest);
  });
});

describe("bucket labels", () => {
  // Page tests run in New York time.
  it("shows hours for a day, weekday names for a week, the day of month for a month", async () => {
    const monday9 = new Date(2024, 2, 11, 9, 0).getTime() / 1000;
    await i18n.changeLanguage("en");
    expect(bucketLabel(monday9, "day")).toBe("09:00");
    expect(bucketLabel(monday9, "week")).toBe("Mon");
    expect(bucketLabel(monday9, "month")).toBe("11");
    await i18n.changeLanguage("ja");
    expect(bucketLabel(monday9, "week")).toBe("月");
    // The spring-forward Sunday still reads as a Sunday.
    expect(bucketLabel(new Date(2024, 2, 10, 0, 0).getTime() / 1000, "week")).toBe("日");
  });
});

describe("figures", () => {
  it("formats elapsed time and bar widths", () => {
    expect([3725, 59, 0, 36000].map(formatElapsed)).toEqual([
      "1:02:05",
      "0:00:59",
      "0:00:00",
      "10:00:00",
    ]);
    expect([barPercent(1, 3), barPercent(5, 0), barPercent(2, 2)]).toEqual([33, 0, 100]);
  });

  it("gives 0 % active and no idle time for an empty span", () => {
    const a = {
      event_count: 0,
      total_span: 0,
      total_active: 0,
      by_category: [],
      by_app: [],
    } as unknown as Analytics;
    expect(deriveDashboard(a, "week")).toMatchObject({
      empty: true,
      activePercent: 0,
      idleSeconds: 0,
      emptyText: "dashboard.emptyPeriod",
    });
  });
});

describe("category rings", () => {
  it("colours a group by its own category, else by its first coloured row", () => {
    const cats = [
      { key: "Work/Development", seconds: 60, color: "#00ff00" },
      { key: "Play", seconds: 30, color: null },
      { key: "Work", seconds: 40, color: null },
      { key: "Work/Mail", seconds: 10, color: "#0000ff" },
    ];
    expect(topLevelRing(cats)).toEqual([
      { name: "Work", seconds: 110, color: "#00ff00" },
      { name: "Play", seconds: 30, color: "var(--muted)" },
    ]);
    const own = [...cats, { key: "Work", seconds: 0, color: "#ff0000" }];
    expect(topLevelRing(own)[0].color).toBe("#ff0000");
    expect(leafRing(cats).map((s) => s.name)).toEqual([
      "Work/Development",
      "Work",
      "Work/Mail",
      "Play",
    ]);
  });
});
