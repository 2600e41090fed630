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
    lastWrote: "2025-03-09T12:00:00Z",
    recommend: "takeBack",
    quietSecs: 1200,
    ...more,
  });
const toasts = () => toastStore.get().toasts.map((toast) => [toast.kind, toast.message]);

describe("taking this device's records back from the sync folder", () => {
  it("is offered only when the program offers the choice", async () => {
    for (const offer of [
      offered("none"),
      // What an earlier program offered: one way on alone.
      offered("takeBack"),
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
      let offer = "choose";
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
      get_sync_take_back_offer: offered("choose"),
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

describe("another installation of this device's name in the sync folder", () => {
  const newName = () => document.querySelector<HTMLElement>('[data-action="sync-new-name"]');
  const isPrimary = (element: HTMLElement | null) =>
    element?.classList.contains("km-btn--primary") === true;

  it("offers both ways on, says when the other last wrote, and recommends by it", async () => {
    for (const [recommend, reason] of [
      [
        "takeBack",
        "It has written nothing there for 20m: if it was this computer before a restore or a " +
          "reinstall, taking its records back is recommended.",
      ],
      [
        "newName",
        "It wrote there within the last 20m, so it seems to be running on another computer: " +
          "going on under a name of its own is recommended.",
      ],
    ] as const) {
      installFakeHost({
        get_sync_take_back_offer: offered("choose", { name: "PC1-2", recommend }),
      });
      render(<SyncTakeBackNotice />);
      await act(settle);
      const text = document.body.textContent ?? "";
      expect(text).toContain("Another installation named PC1 wrote into this device's folder");
      // 12:00 UTC in the tests' zone (New York, summer time from that morning on).
      expect(text).toContain("It last wrote there at 2025-03-09 08:00.");
      expect(text).toContain(reason);
      expect(text).toContain("This computer, restored or reinstalled: take its records back");
      expect(text).toContain("Another computer: go on under a name of its own");
      expect(isPrimary(button())).toBe(recommend === "takeBack");
      expect(isPrimary(newName())).toBe(recommend === "newName");
      const marks = [...document.querySelectorAll("[data-recommended]")];
      expect(marks.map((mark) => mark.getAttribute("data-recommended"))).toEqual([recommend]);
      expect(marks[0].textContent).toBe("Recommended");
      cleanup();
    }
  });

  it("says when the time of the other's last write is not known", async () => {
    installFakeHost({ get_sync_take_back_offer: offered("choose", { lastWrote: null }) });
    render(<SyncTakeBackNotice />);
    await act(settle);
    expect(document.body.textContent).toContain("When it last wrote there is not known.");
  });

  it("goes on under the free name the program found", async () => {
    let offer = "choose";
    const host = installFakeHost({
      get_sync_take_back_offer: () => offered(offer, { name: "PC1-2", recommend: "newName" })(),
      go_on_under_sync_name: () => {
        offer = "none";
        return { ran: true, reason: null };
      },
    });
    render(<SyncTakeBackNotice />);
    await act(settle);
    expect(newName()!.textContent).toBe("Go on as PC1-2");
    fireEvent.click(newName()!);
    await act(settle);
    expect(host.callsOf("go_on_under_sync_name")).toEqual([{ name: "PC1-2" }]);
    expect(toasts()).toEqual([["success", "This computer now syncs as PC1-2"]]);
    expect(newName()).toBeNull();
  });

  it("leaves the new name without a button when the program found no free name", async () => {
    installFakeHost({ get_sync_take_back_offer: offered("choose", { recommend: "newName" }) });
    render(<SyncTakeBackNotice />);
    await act(settle);
    expect(document.body.textContent).toContain("Another computer: go on under a name of its own");
    expect(newName()).toBeNull();
    expect(button()).not.toBeNull();
  });
});
