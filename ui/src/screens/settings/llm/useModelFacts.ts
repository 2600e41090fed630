// What the model screens need from the program: the installed models, the machine's memory and
// the latest download progress, refreshed after each download ends.
import { useCallback, useEffect, useRef, useState } from "react";
import { onModelDownloadProgress, unlistenLater } from "../../../lib/events";
import { ipcClient } from "../../../lib/ipcClient";
import type { DownloadProgress } from "../../../lib/types";
import { createEtaEstimator, isFinalPhase } from "./modelCatalog";

export function useModelFacts(onProgress?: (progress: DownloadProgress) => void) {
  const [installedIds, setInstalledIds] = useState<string[]>([]);
  const [totalRamGb, setTotalRamGb] = useState<number | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const live = useRef(true);
  const listener = useRef(onProgress);
  listener.current = onProgress;

  const refreshInstalled = useCallback(
    () =>
      ipcClient.llmListInstalled().then(
        (ids) => live.current && setInstalledIds(ids),
        () => {},
      ),
    [],
  );

  useEffect(() => {
    live.current = true;
    ipcClient.llmListInstalled().then(
      (ids) => live.current && setInstalledIds(ids),
      () => live.current && setInstalledIds([]),
    );
    ipcClient.getSystemSpecs().then(
      (specs) => live.current && setTotalRamGb(specs.total_ram_gb ?? null),
      () => {},
    );
    const stop = onModelDownloadProgress((p) => {
      if (!live.current) return;
      setProgress(p);
      if (isFinalPhase(p)) void refreshInstalled();
      listener.current?.(p);
    });
    return () => {
      live.current = false;
      unlistenLater(stop);
    };
  }, [refreshInstalled]);

  // Recomputed on every rendering with the latest progress, as the estimate ages its samples.
  const estimator = useRef(createEtaEstimator());
  const etaSec = estimator.current(progress);

  return { installedIds, totalRamGb, progress, etaSec, refreshInstalled };
}
