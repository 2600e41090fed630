// The switch reports the state wanted by a click even when the page draws it again while the
// click is dispatched (an answer it was waiting for lands then).
import { fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { flushSync } from "react-dom";
import { describe, expect, it, vi } from "vitest";
import { ToggleSwitch } from "./ToggleSwitch";

function Host({ checked, onChange }: { checked: boolean; onChange: (next: boolean) => void }) {
  const [, setDraws] = useState(0);
  return (
    <div
      onClickCapture={() => {
        // Drawn again before the box's own handlers run.
        flushSync(() => setDraws((n) => n + 1));
      }}
    >
      <ToggleSwitch checked={checked} onChange={onChange} label="switch" />
    </div>
  );
}

describe("ToggleSwitch", () => {
  it.each([
    { shown: false, drawnAgain: false, wanted: true },
    { shown: true, drawnAgain: false, wanted: false },
    { shown: false, drawnAgain: true, wanted: true },
    { shown: true, drawnAgain: true, wanted: false },
  ])("a click on a switch showing $shown (drawn again: $drawnAgain) asks for $wanted", (row) => {
    const onChange = vi.fn();
    render(
      row.drawnAgain ? (
        <Host checked={row.shown} onChange={onChange} />
      ) : (
        <ToggleSwitch checked={row.shown} onChange={onChange} label="switch" />
      ),
    );
    const box = document.querySelector<HTMLInputElement>("input[role=switch]")!;
    fireEvent.click(box);
    expect(onChange.mock.calls).toEqual([[row.wanted]]);
    // It keeps showing what it was given until the state comes back.
    expect(box.checked).toBe(row.shown);
  });

  it("a disabled switch asks for nothing", () => {
    const onChange = vi.fn();
    render(<ToggleSwitch checked={false} onChange={onChange} disabled label="switch" />);
    fireEvent.click(document.querySelector("input[role=switch]")!);
    expect(onChange).not.toHaveBeenCalled();
  });
});
