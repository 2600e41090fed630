import { act, cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import "../i18n";
import { installFakeHost } from "../test/fakeHost";
import { DateNavProvider, useDateNav } from "./dateNav";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const wrapper = ({ children }: { children: ReactNode }) => (
  <DateNavProvider>{children}</DateNavProvider>
);

async function mountAt(now: Date, startOfDay = "04:00") {
  vi.useFakeTimers({ now, toFake: ["setTimeout", "clearTimeout", "Date"] });
  installFakeHost({ get_settings: () => ({ start_of_day: startOfDay }) });
  const hook = renderHook(() => useDateNav(), { wrapper });
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  return hook;
}

describe("date navigation", () => {
  it("follows today across the start of day, also over a daylight-saving night", async () => {
    const { result } = await mountAt(new Date(2024, 2, 10, 3, 58));
    expect(result.current.date).toBe("2024-03-09");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2 * 60_000);
    });
    expect(result.current.date).toBe("2024-03-10");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(24 * 3_600_000);
    });
    expect(result.current.date).toBe("2024-03-11");
  });

  it("stays on a date the user picked, and comes back with today", async () => {
    const { result } = await mountAt(new Date(2024, 2, 10, 3, 58));
    act(() => result.current.prev());
    expect(result.current.date).toBe("2024-03-08");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3 * 60_000);
    });
    expect(result.current.date).toBe("2024-03-08");
    expect(result.current.isToday).toBe(false);
    act(() => result.current.today());
    expect(result.current.date).toBe("2024-03-10");
    expect(result.current.isToday).toBe(true);
  });

  it("steps by period and never past the logical today", async () => {
    const { result } = await mountAt(new Date(2024, 2, 13, 12, 0));
    act(() => result.current.setPeriod("week"));
    expect(result.current.isCurrentPeriod).toBe(true);
    expect([result.current.rangeStart, result.current.rangeEnd]).toEqual([
      "2024-03-11",
      "2024-03-17",
    ]);
    act(() => result.current.prev());
    expect(result.current.date).toBe("2024-03-06");
    act(() => result.current.next());
    expect(result.current.date).toBe("2024-03-13");
    act(() => result.current.select("2024-03-11"));
    act(() => result.current.next());
    expect(result.current.date).toBe("2024-03-13");
    act(() => result.current.setPeriod("month"));
    act(() => result.current.select("2024-03-31"));
    act(() => result.current.prev());
    expect(result.current.date).toBe("2024-02-29");
  });

  it("reads the start of day from the settings and keeps 04:00 when they fail", async () => {
    const { result } = await mountAt(new Date(2024, 2, 10, 1, 0), "00:00");
    expect(result.current.startOfDay).toBe("00:00");
    expect(result.current.date).toBe("2024-03-10");
    cleanup();
    vi.useRealTimers();
    vi.useFakeTimers({
      now: new Date(2024, 2, 10, 1, 0),
      toFake: ["setTimeout", "clearTimeout", "Date"],
    });
    installFakeHost();
    const failed = renderHook(() => useDateNav(), { wrapper });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(failed.result.current.startOfDay).toBe("04:00");
    expect(failed.result.current.date).toBe("2024-03-09");
  });

  it("a focus regained just as the settings arrive keeps the day they give", async () => {
    vi.useFakeTimers({
      now: new Date(2024, 2, 10, 3, 45),
      toFake: ["setTimeout", "clearTimeout", "Date"],
    });
    let answer!: (s: unknown) => void;
    const host = installFakeHost({
      get_settings: () => new Promise((resolve) => (answer = resolve)),
    });
    const { result } = renderHook(() => useDateNav(), { wrapper });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(result.current.date).toBe("2024-03-09");
    // Both in one turn, before the provider renders the new start of day.
    await act(async () => {
      answer({ start_of_day: "00:00" });
      await vi.advanceTimersByTimeAsync(0);
      host.emit("window-focus-changed", true);
    });
    expect(result.current.date).toBe("2024-03-10");
    expect(result.current.isToday).toBe(true);
  });

  it("refuses to work outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useDateNav())).toThrow(
      "useDateNav must be used within a DateNavProvider",
    );
  });
});
