// No page test leaves a hand-over of the kept view state behind: its timer would fire after the
// test's window is gone. The screens go first, since a screen that goes drops its values.
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { resetViewState } from "../state/viewState";

afterEach(() => {
  cleanup();
  resetViewState();
});
