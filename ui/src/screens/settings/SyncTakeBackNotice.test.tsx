import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { applyLanguage } from "../../i18n";
import { toastStore } from "../../state/toastStore";
import { installFakeHost, settle } from "../../test/fakeHost";
import { SyncTakeBackNotice } from "./SyncTakeBackNotice";

const button = () => document.querySelector<HTMLElement>('[data-action="sync-take-back"]');

beforeEach(() => {
  applyLanguage("en");
  toastStore.set({ toasts: [], confirm: null });
});
afterEach(() => {
  cleanup();
  applyLanguage("ja");
});

const offered =
  (offer: string, more: object = {}) =>
  () => ({
    offer,
    device: "PC1",
    name: null,
    ...more,
  });
const toasts = () => toastStore.get().toasts.map((toast) => [toast.kind, toast.message]);

describe("taking this device's records back from the sync folder", () => {
  it("is offered only when the program offers it", async () => {
    for (const offer of [
      offered("none"),
      offered("checking"),
      offered("newName"),
      () => false,
      () => true,
      () => null,
      () => {
        throw "Command not found";
      },
    ]) {
      installFakeHost({ get_sync_take_back_offer: offer });
      render(<SyncTakeBackNotice />);
      await act(settle);
      expect(button()).toBeNull();
      cleanup();
    }
  });

  it("takes them back, says what came back and what was kept, and goes away", async () => {
    for (const [result, message] of [
      [{ documents: 3, keptDays: 0, rules: false }, "Took back 3 days from the sync folder"],
      [
        { documents: 2, keptDays: 1, rules: true },
        "Took back 2 days and this device's rules from the sync folder. " +
          "What was deleted stayed deleted on 1 days",
      ],
    ] as const) {
      toastStore.set({ toasts: [], confirm: null });
      let offer = "takeBack";
      const host = installFakeHost({
        get_sync_take_back_offer: () => offered(offer)(),
        take_back_sync_documents: () => {
          offer = "none";
          return { ran: true, reason: null, ...result };
        },
      });
      render(<SyncTakeBackNotice />);
      await act(settle);
      fireEvent.click(button()!);
      await act(settle);
      expect(host.callsOf("take_back_sync_documents")).toHaveLength(1);
      expect(toasts()).toEqual([["success", message]]);
      expect(button()).toBeNull();
      cleanup();
    }
  });

  it("keeps the offer when taking back fails, and shows why", async () => {
    installFakeHost({
      get_sync_take_back_offer: offered("takeBack"),
      take_back_sync_documents: () => {
        throw "OTHER:the sync folder /mnt/share is not there";
      },
    });
    render(<SyncTakeBackNotice />);
    await act(settle);
    fireEvent.click(button()!);
    await act(settle);
    expect(toastStore.get().toasts.map((toast) => toast.message)).toEqual([
      "Taking records back failed: the sync folder /mnt/share is not there",
    ]);
    expect(button()).not.toBeNull();
  });
});

describe("another computer of the same name writing into the sync folder", () => {
  const newName = () => document.querySelector<HTMLElement>('[data-action="sync-new-name"]');

  it("offers the free name the program found and goes on under it", async () => {
    let offer = "newName";
    const host = installFakeHost({
      get_sync_take_back_offer: () => offered(offer, { name: "PC1-2" })(),
      go_on_under_sync_name: () => {
        offer = "none";
        return { ran: true, reason: null };
      },
    });
    render(<SyncTakeBackNotice />);
    await act(settle);
    expect(document.body.textContent).toContain(
      "Another computer named PC1 writes into the sync folder",
    );
    expect(newName()!.textContent).toBe("Go on as PC1-2");
    fireEvent.click(newName()!);
    await act(settle);
    expect(host.callsOf("go_on_under_sync_name")).toEqual([{ name: "PC1-2" }]);
    expect(toasts()).toEqual([["success", "This computer now syncs as PC1-2"]]);
    expect(newName()).toBeNull();
  });

  it("says so without a button when the program found no free name, and while it checks", async () => {
    for (const [offer, text] of [
      ["newName", "Go on under a name of this computer's own"],
      ["checking", "Within ten minutes the program knows"],
    ]) {
      installFakeHost({ get_sync_take_back_offer: offered(offer) });
      render(<SyncTakeBackNotice />);
      await act(settle);
      expect(document.body.textContent).toContain(text);
      expect(newName()).toBeNull();
      expect(button()).toBeNull();
      cleanup();
    }
  });
});
