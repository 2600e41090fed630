// Answers for an input that is no longer current never replace newer ones.
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import i18n from "../i18n";
import { HeaderControls } from "../layout/HeaderControls";
import { useDateNav } from "../state/dateNav";
import { useReport } from "../state/report";
import type { Analytics, DailyReport, Settings, Timeline, TimerSession } from "../lib/types";
import { flush, installFakeHost } from "../test/fakeHost";
import { deferred, renderInApp } from "../test/renderInApp";
import { DashboardPage } from "./dashboard/DashboardPage";
import { TimelinePage } from "./timeline/TimelinePage";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const analytics = (period: string, active: number): Analytics =>
  ({
    period,
    start_date: "",
    end_date: "",
    total_active: active,
    total_span: active,
    event_count: 1,
    record_days: 1,
    by_category: [],
    by_app: [],
    by_title: [],
    by_domain: [],
    by_timer_tag: [],
    score: null,
    score_population_seconds: 0,
    score_breakdown: [],
    buckets: [],
  }) as unknown as Analytics;

// A ten-minute window event of an app.
const event = (app: string, start = 1_710_064_800) => ({
  kind: "event" as const,
  start,
  end: start + 600,
  duration: 600,
  app,
  title: "x",
  category: null,
  color: null,
  body: null,
  id: null,
  tags: null,
});

const renderTimeline = () =>
  renderInApp(
    <>
      <HeaderControls path="/timeline" />
      <TimelinePage />
    </>,
    "/timeline",
  );

const common = {
  get_settings: () => ({ start_of_day: "04:00" }),
  get_report: () => null,
  get_foreign_device_count: () => 1,
  get_running_timer: () => null,
  get_tag_suggestions: () => [],
  set_analytics_scope: () => null,
};

describe("stale answers", () => {
  it("the dashboard shows only the answer of the latest period and scope", async () => {
    await i18n.changeLanguage("en");
    const pending: Record<string, ReturnType<typeof deferred<Analytics>>> = {};
    const scopeAnswer = deferred<string>();
    installFakeHost({
      ...common,
      get_analytics_scope: () => scopeAnswer.promise,
      get_analytics: (args) => {
        const key = `${args.period}/${args.scope}`;
        pending[key] = deferred<Analytics>();
        return pending[key].promise;
      },
    });
    renderInApp(
      <>
        <HeaderControls path="/" />
        <DashboardPage />
      </>,
    );
    await act(flush);
    // The stored scope arrives while the first request is out.
    await act(async () => scopeAnswer.resolve("this_device"));
    fireEvent.click(screen.getByRole("tab", { name: "Week" }));
    await act(flush);
    await act(async () => pending["week/this_device"].resolve(analytics("week", 7200)));
    await act(async () => pending["day/all"].resolve(analytics("day", 60)));
    await act(async () => pending["day/this_device"]?.resolve(analytics("day", 120)));
    const active = () =>
      document.querySelector("[data-stat='Active Time'] .km-stat-value")?.textContent;
    expect(active()).toBe("2h 0m");
    expect(screen.getByRole("tab", { name: "This device" }).getAttribute("aria-selected")).toBe(
      "true",
    );
  });

  it("the timeline keeps the rows of the latest date", async () => {
    await i18n.changeLanguage("en");
    const answers: ReturnType<typeof deferred<Timeline>>[] = [];
    installFakeHost({
      ...common,
      get_screenshots: () => [],
      list_timer_sessions: () => [],
      get_timeline: () => {
        const d = deferred<Timeline>();
        answers.push(d);
        return d.promise;
      },
    });
    renderTimeline();
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Previous day" }));
    await act(flush);
    const latest = answers[answers.length - 1];
    await act(async () =>
      latest.resolve({ items: [event("Yesterday")], min_event_duration: 0, afk: [] }),
    );
    for (const a of answers.slice(0, -1))
      await act(async () => a.resolve({ items: [event("Today")], min_event_duration: 0, afk: [] }));
    const apps = [...document.querySelectorAll("li[data-kind=event] strong")].map(
      (e) => e.textContent,
    );
    expect(apps).toEqual(["Yesterday"]);
    expect(document.querySelector(".km-spinner")).toBeNull();
  });

  it("a timer row waiting for the next day's answer is still cut to its own day", async () => {
    vi.useFakeTimers({ now: new Date(2024, 2, 10, 12, 0), toFake: ["Date"] });
    await i18n.changeLanguage("en");
    const nine = new Date(2024, 2, 10, 9, 0).getTime() / 1000;
    const timers: Record<string, ReturnType<typeof deferred<TimerSession[]>>> = {};
    installFakeHost({
      ...common,
      get_screenshots: () => [],
      get_timeline: () => ({ items: [], min_event_duration: 0, afk: [] }),
      list_timer_sessions: (args) =>
        (timers[args.date as string] = deferred<TimerSession[]>()).promise,
    });
    renderTimeline();
    await act(flush);
    await act(async () =>
      timers["2024-03-10"].resolve([
        { id: 1, start: nine, end: nine + 900, tag: "t", note: null, created_at: nine },
      ]),
    );
    const row = () => document.querySelector("li[data-kind=timer]")?.textContent ?? "";
    expect(row()).toMatch(/09:00.*15m/);
    fireEvent.click(screen.getByRole("button", { name: "Previous day" }));
    await act(flush);
    expect(timers["2024-03-09"]).toBeDefined();
    expect(row()).toMatch(/09:00.*15m/);
  });
});

describe("the first day before the settings arrive", () => {
  // 03:45 with the start of day 00:00: the page first takes the 04:00 default (the day before),
  // then moves to the settings' day. The first day's answers come back just after the settings,
  // before the screen has re-rendered with the new date.
  it("the timeline never shows the first day's rows under the settings' day", async () => {
    vi.useFakeTimers({ now: new Date(2024, 2, 10, 3, 45), toFake: ["Date"] });
    await i18n.changeLanguage("en");
    const settings = deferred<Settings>();
    const timelines: Record<string, ReturnType<typeof deferred<Timeline>>> = {};
    const timers: Record<string, ReturnType<typeof deferred<TimerSession[]>>> = {};
    const session = (start: number): TimerSession => ({
      id: start,
      start,
      end: start + 900,
      tag: "t",
      note: null,
      created_at: start,
    });
    const yesterdayNine = new Date(2024, 2, 9, 9, 0).getTime() / 1000;
    const todayOne = new Date(2024, 2, 10, 1, 0).getTime() / 1000;
    installFakeHost({
      ...common,
      get_settings: () => settings.promise,
      get_screenshots: () => [],
      get_timeline: (args) => (timelines[args.date as string] = deferred<Timeline>()).promise,
      list_timer_sessions: (args) =>
        (timers[args.date as string] = deferred<TimerSession[]>()).promise,
    });
    renderTimeline();
    await act(flush);
    expect(Object.keys(timelines)).toEqual(["2024-03-09"]);
    await act(async () => {
      settings.resolve({ start_of_day: "00:00" } as Settings);
      await flush();
      timelines["2024-03-09"].resolve({
        items: [event("Yesterday", yesterdayNine)],
        min_event_duration: 0,
        afk: [],
      });
      timers["2024-03-09"].resolve([session(yesterdayNine)]);
      await flush();
    });
    await act(flush);
    const box = () => (screen.getByLabelText("Select date") as HTMLInputElement).value;
    const apps = () =>
      [...document.querySelectorAll("li[data-kind=event] strong")].map((e) => e.textContent);
    expect(box()).toBe("2024-03-10");
    expect(apps()).toEqual([]);
    expect(document.querySelectorAll("li[data-kind=timer]")).toHaveLength(0);
    await act(async () => {
      timelines["2024-03-10"].resolve({
        items: [event("Today", todayOne)],
        min_event_duration: 0,
        afk: [],
      });
      timers["2024-03-10"].resolve([session(todayOne)]);
    });
    expect(apps()).toEqual(["Today"]);
    expect(document.querySelector("li[data-kind=timer]")?.textContent).toContain("01:00");
    expect(document.querySelector(".km-spinner")).toBeNull();
  });

  it("the dashboard never puts the first day's figures under the settings' day", async () => {
    vi.useFakeTimers({ now: new Date(2024, 2, 10, 3, 45), toFake: ["Date"] });
    await i18n.changeLanguage("en");
    const settings = deferred<Settings>();
    const answers: Record<string, ReturnType<typeof deferred<Analytics>>> = {};
    installFakeHost({
      ...common,
      get_foreign_device_count: () => 0,
      get_analytics_scope: () => "all",
      get_settings: () => settings.promise,
      get_analytics: (args) => (answers[args.date as string] = deferred<Analytics>()).promise,
    });
    // Every figure value that ever enters the page, however briefly.
    const shown: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes)
          if (n instanceof HTMLElement)
            for (const v of n.querySelectorAll("[data-stat='Active Time'] .km-stat-value"))
              shown.push(v.textContent ?? "");
    });
    observer.observe(document.body, { subtree: true, childList: true });
    renderInApp(
      <>
        <HeaderControls path="/" />
        <DashboardPage />
      </>,
    );
    await act(flush);
    await act(async () => {
      settings.resolve({ start_of_day: "00:00" } as Settings);
      await flush();
      answers["2024-03-09"].resolve(analytics("day", 60));
      await flush();
    });
    await act(async () => answers["2024-03-10"].resolve(analytics("day", 7200)));
    await act(flush);
    observer.disconnect();
    expect((screen.getByLabelText("Select date") as HTMLInputElement).value).toBe("2024-03-10");
    expect(shown).toEqual(["2h 0m"]);
  });

  it("the report of the first day is never rendered under the settings' day", async () => {
    vi.useFakeTimers({ now: new Date(2024, 2, 10, 3, 45), toFake: ["Date"] });
    const settings = deferred<Settings>();
    const answers: Record<string, ReturnType<typeof deferred<DailyReport | null>>> = {};
    installFakeHost({
      get_settings: () => settings.promise,
      get_report: (args) => (answers[args.date as string] = deferred<DailyReport | null>()).promise,
    });
    const report = (date: string): DailyReport => ({
      date,
      markdown: "# " + date,
      model: "m",
      generated_at: 0,
    });
    // Each render's selected date beside the date of the report it shows.
    const seen: [string, string | null][] = [];
    function Probe() {
      const { date } = useDateNav();
      const { report: shown } = useReport();
      seen.push([date, shown?.date ?? null]);
      return null;
    }
    renderInApp(<Probe />);
    await act(flush);
    await act(async () => {
      settings.resolve({ start_of_day: "00:00" } as Settings);
      await flush();
      answers["2024-03-09"].resolve(report("2024-03-09"));
      await flush();
    });
    await act(async () => answers["2024-03-10"].resolve(report("2024-03-10")));
    expect(seen.filter(([date, shown]) => shown !== null && shown !== date)).toEqual([]);
    expect(seen[seen.length - 1]).toEqual(["2024-03-10", "2024-03-10"]);
  });
});
