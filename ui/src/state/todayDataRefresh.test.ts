import { describe, expect, it, vi } from "vitest";
import { flush } from "../test/fakeHost";
import { RefreshSubscription } from "./todayDataRefresh";

// A refresh that stays running until released, counting how often it started.
function gatedRefresh() {
  const state = { started: 0, release: () => {} };
  const fn = () => {
    state.started++;
    return new Promise<void>((resolve) => (state.release = resolve));
  };
  return { state, fn };
}

const notice = (
  seq: number,
  extra: Partial<{ activity: boolean; screenshots: boolean; changed_at_ms: number }> = {},
) => ({
  logical_date: "2024-03-10",
  changed_at_ms: extra.changed_at_ms ?? seq * 10_000,
  activity: extra.activity ?? true,
  screenshots: extra.screenshots ?? false,
  seq,
});

describe("today's refresh of a longer period", () => {
  it("refreshes at most once a gap, and once more after the last notice", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "Date"] });
    try {
      let runs = 0;
      const sub = new RefreshSubscription(() => ({
        onActivityChange: async () => void runs++,
        activityGapMs: 60_000,
      }));
      // A notice every 10 s, 11 of them: refreshed at 0 s and 60 s, the last notices wait.
      for (let seq = 1; seq <= 11; seq++) {
        sub.handle(notice(seq));
        await vi.advanceTimersByTimeAsync(10_000);
      }
      expect(runs).toBe(2);
      await vi.advanceTimersByTimeAsync(60_000);
      expect(runs).toBe(3);
      // The window coming back into view refreshes at once.
      sub.resume(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(runs).toBe(4);
      sub.handle(notice(13));
      sub.end();
      await vi.advanceTimersByTimeAsync(120_000);
      expect(runs).toBe(4);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("today's refresh", () => {
  it("drops a repeated notice and queues at most one refresh behind the running one", async () => {
    const activity = gatedRefresh();
    const sub = new RefreshSubscription(() => ({ onActivityChange: activity.fn }));
    sub.handle(notice(1));
    sub.handle(notice(1));
    expect(activity.state.started).toBe(1);
    for (let seq = 2; seq <= 11; seq++) sub.handle(notice(seq));
    activity.state.release();
    await flush();
    expect(activity.state.started).toBe(2);
    activity.state.release();
    await flush();
    expect(activity.state.started).toBe(2);
  });

  it("takes a lower number as the start of a new collector run", async () => {
    let runs = 0;
    const sub = new RefreshSubscription(() => ({ onActivityChange: async () => void runs++ }));
    sub.handle(notice(5));
    await flush();
    sub.handle(notice(1, { changed_at_ms: 900_000 }));
    await flush();
    sub.handle(notice(2, { changed_at_ms: 910_000 }));
    await flush();
    // Recording switched off and on again quickly: seq 1 again, but later.
    sub.handle(notice(1, { changed_at_ms: 990_000 }));
    await flush();
    expect(runs).toBe(4);
  });

  it("refreshes each kind on its own, and not at all without a screenshot callback", async () => {
    const seen: string[] = [];
    const withShots = new RefreshSubscription(() => ({
      onActivityChange: async () => void seen.push("activity"),
      onScreenshotsChange: async () => void seen.push("shots"),
    }));
    withShots.handle(notice(1, { activity: false, screenshots: true }));
    await flush();
    expect(seen).toEqual(["shots"]);
    const without = new RefreshSubscription(() => ({
      onActivityChange: async () => void seen.push("activity"),
    }));
    without.handle(notice(1, { activity: false, screenshots: true }));
    await flush();
    expect(seen).toEqual(["shots"]);
  });

  it("drops notices while paused and catches up once on a visible refocus", async () => {
    const seen: string[] = [];
    const sub = new RefreshSubscription(() => ({
      onActivityChange: async () => void seen.push("activity"),
      onScreenshotsChange: async () => void seen.push("shots"),
    }));
    sub.pause();
    sub.handle(notice(1));
    await flush();
    expect(seen).toEqual([]);
    sub.resume(true);
    await flush();
    expect(seen).toEqual(["activity", "shots"]);
    // The dropped notice did not move the last number: it still counts now.
    sub.handle(notice(1));
    await flush();
    expect(seen).toEqual(["activity", "shots", "activity"]);
    sub.resume(false);
    sub.end();
    sub.handle(notice(9));
    await flush();
    expect(seen).toHaveLength(3);
  });

  it("ends the loop of a failing refresh so the next notice starts a new one", async () => {
    let calls = 0;
    const sub = new RefreshSubscription(() => ({
      onActivityChange: async () => {
        calls++;
        throw new Error("boom");
      },
    }));
    sub.handle(notice(1));
    await flush();
    sub.handle(notice(2));
    await flush();
    expect(calls).toBe(2);
  });
});
