import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastHost } from "../layout/ToastHost";
import "../i18n";
import { askConfirm, showToast, toastStore } from "./toastStore";

beforeEach(() => {
  vi.useFakeTimers();
  toastStore.set({ toasts: [], confirm: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const messages = () =>
  Array.from(document.querySelectorAll(".km-toast__msg")).map((e) => e.textContent);

describe("toasts", () => {
  it("each go on their own timer: success after 4 s, error after 7 s", () => {
    render(<ToastHost />);
    act(() => void showToast("saved", "success"));
    act(() => vi.advanceTimersByTime(1000));
    act(() => void showToast("failed", "error"));
    expect(messages()).toEqual(["saved", "failed"]);
    expect(screen.getByRole("alert").textContent).toContain("failed");
    act(() => vi.advanceTimersByTime(3000));
    expect(messages()).toEqual(["failed"]);
    act(() => vi.advanceTimersByTime(3999));
    expect(messages()).toEqual(["failed"]);
    act(() => vi.advanceTimersByTime(1));
    expect(messages()).toEqual([]);
  });

  it("closing one early leaves the other's timer alone", () => {
    render(<ToastHost />);
    act(() => void showToast("saved", "success"));
    act(() => void showToast("failed", "error"));
    fireEvent.click(document.querySelectorAll(".km-toast__close")[1]);
    expect(messages()).toEqual(["saved"]);
    act(() => vi.advanceTimersByTime(3999));
    expect(messages()).toEqual(["saved"]);
    act(() => vi.advanceTimersByTime(1));
    expect(messages()).toEqual([]);
  });

  it("number ids from 1 up for the life of the page", () => {
    const a = showToast("a");
    const b = showToast("b");
    expect(b).toBe(a + 1);
    expect(toastStore.get().toasts.map((t) => t.kind)).toEqual(["info", "info"]);
  });
});

describe("confirm", () => {
  it("answers the first request false when a second opens", async () => {
    const first = askConfirm({ title: "A", message: "a" });
    const second = askConfirm({ title: "B", message: "b" });
    await expect(first).resolves.toBe(false);
    expect(toastStore.get().confirm?.title).toBe("B");
    render(<ToastHost />);
    fireEvent.keyDown(window, { key: "Escape" });
    await expect(second).resolves.toBe(false);
  });

  it("Enter on the focused Cancel cancels; Enter elsewhere, OK and a click outside answer as they should", async () => {
    render(<ToastHost />);
    let answer: Promise<boolean> = Promise.resolve(false);
    act(() => void (answer = askConfirm({ title: "Delete", message: "Sure?", tone: "warning" })));
    const buttons = screen.getAllByRole("button");
    expect(document.activeElement?.textContent).toBe(buttons[0].textContent);
    // The focused button handles Enter itself; the dialog does not confirm then.
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    expect(toastStore.get().confirm).not.toBeNull();
    fireEvent.click(buttons[0]);
    await expect(answer).resolves.toBe(false);

    act(() => void (answer = askConfirm({ title: "Delete", message: "Sure?", tone: "warning" })));
    expect(document.querySelector(".km-btn--danger")).not.toBeNull();
    fireEvent.click(document.querySelector(".km-modal")!);
    expect(toastStore.get().confirm).not.toBeNull();
    (document.activeElement as HTMLElement).blur();
    fireEvent.keyDown(window, { key: "Enter" });
    await expect(answer).resolves.toBe(true);

    act(() => void (answer = askConfirm({ title: "Go", message: "?" })));
    expect(document.querySelector(".km-btn--primary")).not.toBeNull();
    fireEvent.click(document.querySelector(".km-modal-overlay")!);
    await expect(answer).resolves.toBe(false);
  });
});
