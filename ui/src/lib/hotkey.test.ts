import { describe, expect, it } from "vitest";
import { displayHotkey, leavesRecorder, normalizeHotkey, type KeyPress } from "./hotkey";

const press = (key: string, code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("hotkeys", () => {
  it.each([
    [press("Shift", "ShiftLeft", { shiftKey: true }), null],
    [press("F5", "F5"), "F5"],
    [press("S", "KeyS", { ctrlKey: true, shiftKey: true }), "Control+Shift+S"],
    [press("s", "KeyS"), null],
    [press("1", "Numpad1", { metaKey: true, altKey: true }), "Control+Alt+1"],
    [press("ArrowLeft", "ArrowLeft", { ctrlKey: true }), "Control+Left"],
    [press("ü", "BracketLeft", { ctrlKey: true }), null],
    // Shift alone would take a typed capital or the way back through the focus everywhere.
    [press("S", "KeyS", { shiftKey: true }), null],
    [press("Unidentified", "Tab", { shiftKey: true }), null],
    [press("Tab", "Tab"), null],
    [press("Enter", "Enter", { shiftKey: true }), null],
    [press("F5", "F5", { shiftKey: true }), "Shift+F5"],
    [press("S", "KeyS", { altKey: true, shiftKey: true }), "Alt+Shift+S"],
    [press("s", "KeyS", { metaKey: true }), "Control+S"],
    [press("Tab", "Tab", { ctrlKey: true }), "Control+Tab"],
  ])("normalizeHotkey %#", (e, expected) => expect(normalizeHotkey(e)).toBe(expected));

  it.each([
    [press("Tab", "Tab"), "tab"],
    [press("Unidentified", "Tab", { shiftKey: true }), "tab"],
    [press("Escape", "Escape"), "escape"],
    [press("Tab", "Tab", { altKey: true }), null],
    [press("S", "KeyS", { shiftKey: true }), null],
  ])("leavesRecorder %#", (e, expected) => expect(leavesRecorder(e)).toBe(expected));

  it("shows accelerators with their usual names", () => {
    expect(displayHotkey("cmdorctrl+shift+s")).toBe("Control + Shift + s");
    expect(displayHotkey(" option + F5 ")).toBe("Alt + F5");
    expect(displayHotkey("")).toBe("");
  });
});
