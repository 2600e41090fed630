import { describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { ipcClient } from "./ipcClient";

describe("ipcClient", () => {
  it("sends the argument keys the commands read, leaving out optional ones not given", async () => {
    const host = installFakeHost();
    const ok = () => null;
    for (const cmd of [
      "get_analytics",
      "export_analytics_csv",
      "add_note",
      "delete_logs",
      "update_timer_session",
      "start_timer",
    ]) {
      host.on(cmd, ok);
    }
    await ipcClient.getAnalytics("week", "2024-03-10");
    await ipcClient.getAnalytics("week", "2024-03-10", "this_device");
    await ipcClient.exportAnalyticsCsv("day", "2024-03-10", "/tmp/a.csv");
    await ipcClient.addNote("hello");
    await ipcClient.addNote("hello #x", ["x"], "2024-03-10");
    await ipcClient.deleteLogs({ from: 10 });
    await ipcClient.updateTimerSession(3, { tag: "deep" });
    await ipcClient.startTimer("focus");
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["get_analytics", { period: "week", date: "2024-03-10" }],
      ["get_analytics", { period: "week", date: "2024-03-10", scope: "this_device" }],
      ["export_analytics_csv", { period: "day", date: "2024-03-10", path: "/tmp/a.csv" }],
      ["add_note", { body: "hello", tags: [] }],
      ["add_note", { body: "hello #x", tags: ["x"], date: "2024-03-10" }],
      ["delete_logs", { from: 10, all: false }],
      ["update_timer_session", { id: 3, start: null, end: null, tag: "deep", note: null }],
      ["start_timer", { tag: "focus", note: null }],
    ]);
  });

  it("rejects with the program's text for a command it does not have", async () => {
    installFakeHost();
    await expect(ipcClient.getReport("2024-03-10")).rejects.toBe("Command get_report not found");
  });
});
