import { afterEach, describe, expect, it } from "vitest";

import { applyLanguage } from "../../../i18n";
import type { DownloadProgress } from "../../../lib/types";
import {
  MODEL_CATALOG,
  createEtaEstimator,
  formatBytes,
  formatEta,
  formatSize,
  modelBytes,
  modelCardState,
  ramFit,
} from "./modelCatalog";
import { recommendModel } from "../../onboarding/recommendModel";

afterEach(() => applyLanguage("ja"));

describe("model catalogue figures", () => {
  it.each([
    [16, ["comfortable", "slow"]],
    [8, ["slow", "notRecommended"]],
    [15.8, ["comfortable", "notRecommended"]],
    [null, [null, null]],
  ])("with %s GB the two models fit %j", (ram, fits) => {
    expect(MODEL_CATALOG.map((m) => ramFit(ram, m.recommendedRamGb))).toEqual(fits);
  });

  it("shows the card sizes in decimal units", () => {
    expect(MODEL_CATALOG.map((m) => `${m.paramSize} · ${formatSize(modelBytes(m))}`)).toEqual([
      "2B · 1.6 GB",
      "4B · 6 GB",
    ]);
    expect(formatSize(424_000_000)).toBe("424 MB");
  });

  it.each([
    [0, "0 B"],
    [Number.NaN, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [424 * 1024 * 1024, "424 MB"],
    [1024 ** 3, "1.0 GB"],
    [4.6 * 1024 ** 3, "4.6 GB"],
    [2 * 1024 ** 4, "2.0 TB"],
  ])("formatBytes(%d) = %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    [null, "Estimating time left…"],
    [-1, "Estimating time left…"],
    [2.1, "About 3s left"],
    [59.5, "About 60s left"],
    [61, "About 2 min left"],
    [3600, "About 1 h left"],
  ])("formatEta(%s) = %s", (seconds, text) => {
    applyLanguage("en");
    expect(formatEta(seconds)).toBe(text);
  });

  it("marks a card downloading only for the download this screen started", () => {
    const active: DownloadProgress = { phase: "verifying", percent: 7 };
    const id = "qwen3-vl:2b";
    expect(modelCardState(id, [], "", active, id)).toBe("downloading");
    expect(modelCardState(id, [], "", active, null)).toBe("notInstalled");
    expect(modelCardState(id, [id], id, { phase: "complete" }, id)).toBe("inUse");
    expect(modelCardState(id, [id], "gemma4:e4b", null, null)).toBe("installed");
  });

  it("recommends the smallest comfortable model, then the smallest that runs, then the smallest", () => {
    expect([16, 8, 4, null].map((ram) => recommendModel(ram, MODEL_CATALOG))).toEqual(
      Array(4).fill("qwen3-vl:2b"),
    );
    const big = { ...MODEL_CATALOG[0], id: "big", recommendedRamGb: 4, ggufBytes: 9e9 };
    const small = { ...MODEL_CATALOG[0], id: "small", recommendedRamGb: 12 };
    expect(recommendModel(16, [big, small])).toBe("small");
    expect(recommendModel(10, [big, small])).toBe("big");
    expect(recommendModel(null, [])).toBeNull();
  });
});

describe("remaining time", () => {
  const progress = (phase: string, done: number, total = 1000): DownloadProgress => ({
    phase,
    completed_bytes: done,
    total_bytes: total,
  });

  it("needs two samples, keeps only the last 10 s and starts over on a new phase or fewer bytes", () => {
    let now = 0;
    const eta = createEtaEstimator(() => now);
    expect(eta(progress("downloading-model", 100))).toBeNull();
    now = 1000;
    expect(eta(progress("downloading-model", 200))).toBe(8); // 100 B/s, 800 left
    now = 2000;
    expect(eta(progress("downloading-model", 200))).toBe(8); // no new bytes: no new sample
    now = 12_500;
    expect(eta(progress("downloading-model", 400))).toBeCloseTo(600 / (200 / 11.5)); // the first sample aged out
    now = 13_000;
    expect(eta(progress("downloading-mmproj", 500))).toBeNull();
    now = 14_000;
    expect(eta(progress("downloading-mmproj", 600))).toBe(4);
    now = 15_000;
    expect(eta(progress("downloading-mmproj", 100))).toBeNull();
    expect(eta(progress("complete", 1000))).toBeNull();
    expect(eta(null)).toBeNull();
  });
});
