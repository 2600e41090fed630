// The recorder as a keyboard user meets it: Tab, Shift+Tab and Escape leave it without storing
// anything, and only a combination with Control, Alt or the Windows key (or a function key) is
// stored as the desktop-wide hotkey.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Settings } from "../../lib/types";
import { installFakeHost, settle } from "../../test/fakeHost";
import { inEnglishPage } from "../../test/englishPage";
import { HotkeyRecorder } from "./HotkeyRecorder";

inEnglishPage();

const stored = { stopwatch_hotkey: "Control+Shift+S" } as Settings;

async function listeningRecorder() {
  const host = installFakeHost({
    set_hotkey_capturing: () => null,
    update_settings: ({ patch }) => ({ ...stored, ...(patch as object) }),
    get_settings: () => stored,
  });
  render(<HotkeyRecorder settings={stored} />);
  const recorder = screen.getByRole("button", { name: "Stopwatch Hotkey" });
  await act(async () => {
    fireEvent.click(recorder);
    await settle();
  });
  expect(recorder.textContent).toContain("Press a key");
  return { host, recorder };
}

describe("hotkey recorder", () => {
  it.each([
    // The web view reports Shift+Tab by its code alone.
    ["Shift+Tab", { key: "Unidentified", code: "Tab", shiftKey: true }],
    ["Tab", { key: "Tab", code: "Tab" }],
  ])("%s leaves the recorder, moves the focus on and stores nothing", async (_, press) => {
    const { host, recorder } = await listeningRecorder();
    let notPrevented = true;
    await act(async () => {
      notPrevented = fireEvent.keyDown(recorder, press);
      await settle();
    });
    expect(notPrevented).toBe(true);
    expect(recorder.textContent).toBe("Control + Shift + S");
    expect(host.callsOf("update_settings")).toEqual([]);
    expect(host.callsOf("set_hotkey_capturing")).toEqual([
      { capturing: true },
      { capturing: false },
    ]);
  });

  it("Escape cancels as before and gives the stored hotkey back", async () => {
    const { host, recorder } = await listeningRecorder();
    await act(async () => {
      fireEvent.keyDown(recorder, { key: "Escape", code: "Escape" });
      await settle();
    });
    expect(host.callsOf("update_settings")).toEqual([]);
    expect(host.callsOf("set_hotkey_capturing").at(-1)).toEqual({ capturing: false });
  });

  it("keeps listening through typing keys with Shift and stores a combination with Control", async () => {
    const { host, recorder } = await listeningRecorder();
    await act(async () => {
      fireEvent.keyDown(recorder, { key: "S", code: "KeyS", shiftKey: true });
      fireEvent.keyDown(recorder, { key: " ", code: "Space", shiftKey: true });
      await settle();
    });
    expect(recorder.textContent).toContain("Press a key");
    expect(host.callsOf("update_settings")).toEqual([]);
    await act(async () => {
      fireEvent.keyDown(recorder, { key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
      await settle();
    });
    expect(host.callsOf("update_settings")).toEqual([
      { patch: { stopwatch_hotkey: "Control+Shift+K" } },
    ]);
    expect(recorder.textContent).toBe("Control + Shift + K");
  });
});
