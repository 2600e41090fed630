// A screen that fails to draw shows its own error in its place; the navigation and the other
// screens stay usable.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { describe, expect, it, vi } from "vitest";
import { inEnglishPage } from "../test/englishPage";
import { installFakeHost, settle } from "../test/fakeHost";
import { AppRoot } from "./AppRoot";

let timelineThrows = true;
vi.mock("../screens/timeline/TimelinePage", () => ({
  TimelinePage: () => {
    if (timelineThrows) throw new Error("cannot read the day");
    return <p>timeline drawn</p>;
  },
}));

inEnglishPage();

describe("a screen that fails to draw", { timeout: 20_000 }, () => {
  it("shows its error in place while the rest of the window goes on", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeHost({
      get_settings: () => ({ language: "en", onboarding_completed: true }),
      get_recording_state: () => true,
    });
    render(
      <MemoryRouter initialEntries={["/timeline"]}>
        <AppRoot />
      </MemoryRouter>,
    );
    await act(settle);
    const failure = () => document.querySelector('[data-role="draw-failure"]');
    expect(failure()?.textContent).toContain("This part could not be shown: cannot read the day");
    // The sidebar is still there and still navigates.
    expect(screen.getByText("Recording")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("link", { name: /Settings/ }));
      await settle();
    });
    expect(failure()).toBeNull();
    expect(await screen.findByRole("link", { name: "General" })).toBeTruthy();

    // Back on the screen once it draws again.
    timelineThrows = false;
    await act(async () => {
      fireEvent.click(screen.getByRole("link", { name: /Timeline/ }));
      await settle();
    });
    expect(await screen.findByText("timeline drawn")).toBeTruthy();
  });
});
