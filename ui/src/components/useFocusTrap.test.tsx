// Tab and Shift+Tab wrap around inside the trapped dialog, however the web view names the key.
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useFocusTrap } from "./useFocusTrap";

afterEach(cleanup);

function Dialog() {
  const trap = useFocusTrap<HTMLDivElement>(true);
  return (
    <div ref={trap}>
      <button>first</button>
      <button>last</button>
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
});
