// The sidebar's recording slot tells the user when recording fails and why, from the state read
// at start and from what the program announces later, and stops telling once writes work again.
import { act, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { describe, expect, it } from "vitest";
import { inEnglishPage } from "../test/englishPage";
import { installFakeHost, settle } from "../test/fakeHost";
import { Sidebar } from "./Sidebar";

inEnglishPage();

function drawSidebar() {
  render(
    <MemoryRouter>
      <Sidebar />
    </MemoryRouter>,
  );
}

describe("the recording slot", () => {
  it("shows a failure the program had before the page loaded", async () => {
    installFakeHost({
      get_recording_state: () => true,
      get_recording_fault: () => ({ reason: "disk_full" }),
    });
    drawSidebar();
    await act(settle);
    expect(screen.getByText("Recording is failing")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("The disk is full");
  });

  it("follows the announced failures and their end", async () => {
    const host = installFakeHost({
      get_recording_state: () => true,
      get_recording_fault: () => null,
    });
    drawSidebar();
    await act(settle);
    expect(screen.getByText("Recording")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();

    for (const [reason, text] of [
      ["database_locked", "Another program holds the database; samples wait until it lets go"],
      ["read_only", "The data folder cannot be written"],
      ["database_replaced", "The database file was replaced; restart the program"],
    ]) {
      await act(async () => {
        host.emit("recording-fault-changed", { reason, detail: "database is locked" });
        await settle();
      });
      expect(screen.getByRole("alert").textContent).toBe(text);
    }

    await act(async () => {
      host.emit("recording-fault-changed", null);
      await settle();
    });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Recording")).toBeTruthy();
  });

  it("does not show a failure while recording is off", async () => {
    installFakeHost({
      get_recording_state: () => false,
      get_recording_fault: () => ({ reason: "write_failed" }),
    });
    drawSidebar();
    await act(settle);
    expect(screen.getByText("Stopped")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("the notice of a sync pass that does not publish this computer's records", () => {
  const notice = () => document.querySelector<HTMLElement>('[data-notice="sync-refused"]');

  it("shows while the program offers something for the folder, and follows each pass", async () => {
    let offer: unknown = { offer: "choose", device: "PC1", name: null, recommend: "newName" };
    const host = installFakeHost({
      get_recording_state: () => true,
      get_recording_fault: () => null,
      get_sync_take_back_offer: () => offer,
    });
    drawSidebar();
    await act(settle);
    expect(notice()!.textContent).toBe(
      "Sync is not publishing this computer's records. See Settings › General.",
    );
    expect(notice()!.getAttribute("href")).toBe("/settings");

    for (const [next, shown] of [
      [{ offer: "none", device: null, name: null }, false],
      [{ offer: "choose", device: "PC1", name: "PC1-2", recommend: "takeBack" }, true],
      // What an earlier program offered: one way on alone.
      [{ offer: "newName", device: "PC1", name: "PC1-2" }, false],
      [false, false],
    ] as const) {
      offer = next;
      await act(async () => {
        host.emit("sync-pass-done", null);
        await settle();
      });
      expect(notice() !== null).toBe(shown);
    }
  });
});

describe("the notice of a change that waits for the database file's check", () => {
  const notice = () => document.querySelector<HTMLElement>('[data-notice="database-check"]');

  it("shows while a write waits, from the start and from the program's events", async () => {
    const host = installFakeHost({
      get_recording_state: () => true,
      get_recording_fault: () => null,
      get_database_check: () => ({ checking: true, writesWaiting: true }),
    });
    drawSidebar();
    await act(settle);
    expect(notice()?.textContent).toBe(
      "The database file is being checked. Your changes are saved once the check is done.",
    );

    for (const [payload, shown] of [
      [{ checking: false, writesWaiting: false }, false],
      [{ checking: true, writesWaiting: false }, false],
      [{ checking: true, writesWaiting: true }, true],
      ["an older program's answer", false],
    ] as const) {
      await act(async () => {
        host.emit("database-check-changed", payload);
        await settle();
      });
      expect(notice() !== null).toBe(shown);
    }
  });

  it("is not shown by a program that cannot answer", async () => {
    installFakeHost({ get_recording_state: () => true, get_recording_fault: () => null });
    drawSidebar();
    await act(settle);
    expect(notice()).toBeNull();
  });
});
