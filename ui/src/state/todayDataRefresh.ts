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
}

class Kind {
  private running = false;
  private again = false;
  constructor(
    private readonly callback: () => Refresh | undefined,
    private readonly ended: () => boolean,
  ) {}

  async start(): Promise<void> {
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
        await cb();
      } while (this.again && !this.ended());
    } catch {
      // The screen reports its own failures; this loop just ends.
    } finally {
      this.running = false;
    }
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
    this.activity = new Kind(() => callbacks().onActivityChange, isEnded);
    this.screenshots = new Kind(() => callbacks().onScreenshotsChange, isEnded);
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
    if (p.activity) void this.activity.start();
    if (p.screenshots) void this.screenshots.start();
  }

  pause(): void {
    this.paused = true;
  }

  resume(refresh: boolean): void {
    this.paused = false;
    if (refresh && !this.ended) {
      void this.activity.start();
      void this.screenshots.start();
    }
  }

  end(): void {
    this.ended = true;
  }
}

export function useTodayDataRefresh({
  isToday,
  onActivityChange,
  onScreenshotsChange,
}: RefreshCallbacks & { isToday: boolean }): void {
  const latest = useRef<RefreshCallbacks>({ onActivityChange, onScreenshotsChange });
  latest.current = { onActivityChange, onScreenshotsChange };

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
