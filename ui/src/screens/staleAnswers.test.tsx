// Answers for an input that is no longer current never replace newer ones.
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import i18n from "../i18n";
import { HeaderControls } from "../layout/HeaderControls";
import type { Analytics, Timeline } from "../lib/types";
import { flush, installFakeHost } from "../test/fakeHost";
import { deferred, renderInApp } from "../test/renderInApp";
import { DashboardPage } from "./dashboard/DashboardPage";
import { TimelinePage } from "./timeline/TimelinePage";

afterEach(cleanup);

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
    const active = () => document.querySelector("[data-stat='Active Time'] .km-stat-value")?.textContent;
    expect(active()).toBe("2h 0m");
    expect(screen.getByRole("tab", { name: "This device" }).getAttribute("aria-selected")).toBe("true");
  });

  it("the timeline keeps the rows of the latest date", async () => {
    await i18n.changeLanguage("en");
    const answers: ReturnType<typeof deferred<Timeline>>[] = [];
    const item = (app: string) => ({
      kind: "event" as const,
      start: 1_710_064_800,
      end: 1_710_065_400,
      duration: 600,
      app,
      title: "x",
      category: null,
      color: null,
      body: null,
      id: null,
      tags: null,
    });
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
    renderInApp(
      <>
        <HeaderControls path="/timeline" />
        <TimelinePage />
      </>,
      "/timeline",
    );
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Previous day" }));
    await act(flush);
    const latest = answers[answers.length - 1];
    await act(async () => latest.resolve({ items: [item("Yesterday")], min_event_duration: 0, afk: [] }));
    for (const a of answers.slice(0, -1)) await act(async () => a.resolve({ items: [item("Today")], min_event_duration: 0, afk: [] }));
    const apps = [...document.querySelectorAll("li[data-kind=event] strong")].map((e) => e.textContent);
    expect(apps).toEqual(["Yesterday"]);
    expect(document.querySelector(".km-spinner")).toBeNull();
  });
});
