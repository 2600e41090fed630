// Refreshes what shows the current logical day when the collector reports new data: one
// refresh in flight and at most one queued per kind, nothing while the window is unfocused.
import { useEffect, useRef } from "react";
import { currentWindow, type UnlistenFn } from "../host";
import { onTodayDataChanged } from "../lib/events";
import type { TodayDataChanged } from "../lib/types";

type Refresh = () => Promise<unknown>;

export interface RefreshCallbacks {
  onActivityChange: Refresh;
  onScreenshotsChange?: Refresh;
  // The least time between two activity refreshes (a period longer than the day costs the
  // program more to count, under the database lock); 0 when not given.
  activityGapMs?: number;
}

class Kind {
  private running = false;
  private again = false;
  private lastStart = -Infinity;
  private waiting: ReturnType<typeof setTimeout> | undefined;
  constructor(
    private readonly callback: () => Refresh | undefined,
    private readonly ended: () => boolean,
    // The least time between two refreshes started by notices; one arriving sooner is run once
    // the time is up.
    private readonly gapMs: () => number,
  ) {}

  start(): void {
    if (!this.callback() || this.waiting !== undefined) return;
    const wait = this.lastStart + this.gapMs() - Date.now();
    if (wait > 0) {
      this.waiting = setTimeout(() => {
        this.waiting = undefined;
        if (!this.ended()) void this.run();
      }, wait);
      return;
    }
    void this.run();
  }

  // At once, whatever the gap (the window came back into view).
  async run(): Promise<void> {
    if (!this.callback()) return;
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    try {
      do {
        this.again = false;
        const cb = this.callback();
        if (!cb) break;
        this.lastStart = Date.now();
        await cb();
      } while (this.again && !this.ended());
    } catch {
      // The screen reports its own failures; this loop just ends.
    } finally {
      this.running = false;
    }
  }

  stop(): void {
    clearTimeout(this.waiting);
    this.waiting = undefined;
  }
}

// One subscription's bookkeeping, separate from React so its rules can be tested directly.
export class RefreshSubscription {
  private lastSeq = 0;
  private lastChangedAt = 0;
  private paused = false;
  private ended = false;
  private readonly activity: Kind;
  private readonly screenshots: Kind;

  constructor(callbacks: () => RefreshCallbacks) {
    const isEnded = () => this.ended;
    this.activity = new Kind(
      () => callbacks().onActivityChange,
      isEnded,
      () => callbacks().activityGapMs ?? 0,
    );
    this.screenshots = new Kind(
      () => callbacks().onScreenshotsChange,
      isEnded,
      () => 0,
    );
  }

  // The collector numbers its notices from 1 again each time recording is switched on, so a
  // lower number (or the same number at a later time) starts a new run instead of being stale.
  private isFresh(p: TodayDataChanged): boolean {
    if (p.seq > this.lastSeq) return true;
    if (p.seq < this.lastSeq) return true;
    return p.changed_at_ms > this.lastChangedAt;
  }

  handle(p: TodayDataChanged): void {
    if (this.ended || this.paused || !this.isFresh(p)) return;
    this.lastSeq = p.seq;
    this.lastChangedAt = p.changed_at_ms;
    if (p.activity) this.activity.start();
    if (p.screenshots) this.screenshots.start();
  }

  pause(): void {
    this.paused = true;
  }

  resume(refresh: boolean): void {
    this.paused = false;
    if (refresh && !this.ended) {
      this.activity.stop();
      void this.activity.run();
      void this.screenshots.run();
    }
  }

  end(): void {
    this.ended = true;
    this.activity.stop();
    this.screenshots.stop();
  }
}

export function useTodayDataRefresh({
  isToday,
  onActivityChange,
  onScreenshotsChange,
  activityGapMs,
}: RefreshCallbacks & { isToday: boolean }): void {
  const latest = useRef<RefreshCallbacks>({ onActivityChange, onScreenshotsChange, activityGapMs });
  latest.current = { onActivityChange, onScreenshotsChange, activityGapMs };

  useEffect(() => {
    if (!isToday) return;
    const sub = new RefreshSubscription(() => latest.current);
    const stops: Promise<UnlistenFn>[] = [
      onTodayDataChanged((p) => sub.handle(p)),
      currentWindow.onFocusChanged(({ payload: focused }) => {
        if (!focused) {
          sub.pause();
          return;
        }
        Promise.all([currentWindow.isVisible(), currentWindow.isMinimized()])
          .then(([visible, minimized]) => sub.resume(visible && !minimized))
          .catch(() => sub.resume(false));
      }),
    ];
    return () => {
      sub.end();
      for (const s of stops) s.then((stop) => stop()).catch(() => {});
    };
  }, [isToday]);
}
