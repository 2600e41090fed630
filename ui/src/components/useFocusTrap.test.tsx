// Tab and Shift+Tab wrap around inside the trapped dialog, however the web view names the key;
// Escape closes the dialog on top.
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useFocusTrap } from "./useFocusTrap";

afterEach(cleanup);

function Dialog({ name = "", onEscape }: { name?: string; onEscape?: () => void }) {
  const trap = useFocusTrap<HTMLDivElement>(true, onEscape);
  return (
    <div ref={trap}>
      <button>{`${name}first`}</button>
      <button>{`${name}last`}</button>
    </div>
  );
}

const focused = () => document.activeElement?.textContent;

describe("useFocusTrap", () => {
  it.each([
    // WebKitGTK names Shift+Tab "Unidentified" and keeps only the code.
    ["Unidentified", "Tab", true, "first", "last"],
    ["Tab", "Tab", true, "first", "last"],
    ["Tab", "", true, "first", "last"],
    ["Unidentified", "Tab", false, "last", "first"],
    ["Tab", "Tab", false, "last", "first"],
  ])("key %s code %s shift %s moves from %s to %s", (key, code, shiftKey, from, to) => {
    const { getByText } = render(<Dialog />);
    getByText(from).focus();
    const event = new KeyboardEvent("keydown", {
      key,
      code,
      shiftKey,
      bubbles: true,
      cancelable: true,
    });
    document.activeElement?.dispatchEvent(event);
    expect(focused()).toBe(to);
    expect(event.defaultPrevented).toBe(true);
  });

  it("leaves other keys and inner moves to the browser", () => {
    const { getByText } = render(<Dialog />);
    getByText("first").focus();
    for (const init of [
      { key: "Unidentified", code: "KeyA" },
      { key: "Tab", code: "Tab" },
    ]) {
      const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
      document.activeElement?.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(false);
      expect(focused()).toBe("first");
    }
  });

  it("gives Escape to the dialog opened last, and Tab keeps to it", () => {
    const outer = vi.fn();
    const inner = vi.fn();
    const { getByText, rerender } = render(<Dialog name="outer " onEscape={outer} />);
    rerender(
      <>
        <Dialog name="outer " onEscape={outer} />
        <Dialog name="inner " onEscape={inner} />
      </>,
    );
    expect(focused()).toBe("inner first");
    getByText("inner last").focus();
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(focused()).toBe("inner first");
    fireEvent.keyDown(window, { key: "Escape" });
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([0, 1]);

    rerender(<Dialog name="outer " onEscape={outer} />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([1, 1]);
  });

  it("leaves Escape to text composition and to controls that took it", () => {
    const onEscape = vi.fn();
    render(<Dialog onEscape={onEscape} />);
    fireEvent.keyDown(document.activeElement!, { key: "Escape", isComposing: true });
    const taken = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    taken.preventDefault();
    document.activeElement!.dispatchEvent(taken);
    expect(onEscape).not.toHaveBeenCalled();
  });
});
