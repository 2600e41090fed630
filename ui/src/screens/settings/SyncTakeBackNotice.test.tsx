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

describe("taking this device's records back from the sync folder", () => {
  it("is offered only when the program offers it", async () => {
    for (const offer of [
      () => false,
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

  it("takes them back, says how many days came back and goes away", async () => {
    const host = installFakeHost({
      get_sync_take_back_offer: () => true,
      take_back_sync_documents: () => ({ ran: true, reason: null, documents: 3 }),
    });
    render(<SyncTakeBackNotice />);
    await act(settle);
    fireEvent.click(button()!);
    await act(settle);
    expect(host.callsOf("take_back_sync_documents")).toHaveLength(1);
    expect(toastStore.get().toasts.map((toast) => [toast.kind, toast.message])).toEqual([
      ["success", "Took back 3 days from the sync folder"],
    ]);
    expect(button()).toBeNull();
  });

  it("keeps the offer when taking back fails, and shows why", async () => {
    installFakeHost({
      get_sync_take_back_offer: () => true,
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
