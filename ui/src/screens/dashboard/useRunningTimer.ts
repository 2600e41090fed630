// The running timer, followed through timer-changed, with its elapsed seconds ticking.
import { useCallback, useEffect, useState } from "react";
import { onTimerChanged, unlistenLater } from "../../lib/events";
import { ipcClient } from "../../lib/ipcClient";
import type { RunningTimer } from "../../lib/types";

export function useRunningTimer() {
  const [running, setRunning] = useState<RunningTimer | null>(null);
  const [elapsed, setElapsed] = useState(0);

  const refresh = useCallback(async () => {
    try {
      setRunning(await ipcClient.getRunningTimer());
    } catch {
      setRunning(null);
    }
  }, []);

  useEffect(() => {
    void refresh();
    const stop = onTimerChanged((timer) => setRunning(timer));
    return () => unlistenLater(stop);
  }, [refresh]);

  useEffect(() => {
    if (!running) {
      setElapsed(0);
      return;
    }
    const tick = () => setElapsed(Math.max(0, Math.floor(Date.now() / 1000) - running.start));
    tick();
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [running]);

  return { running, elapsed, refresh };
}
