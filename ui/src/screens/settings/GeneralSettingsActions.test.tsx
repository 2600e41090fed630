// The general tab's actions report their own failure, not a failed load.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { toastStore } from "../../state/toastStore";
import { installFakeHost, settle } from "../../test/fakeHost";
import { inEnglishPage } from "../../test/englishPage";
import { GeneralSettings } from "./GeneralSettings";

inEnglishPage();

describe("general tab actions", { timeout: 20_000 }, () => {
  it.each([
    ["Replay the onboarding tour", "update_settings", "Could not start the tour: disk full"],
    ["Copy path", "plugin:clipboard-manager|write_text", "Could not copy the path: disk full"],
  ])("a refused %s names the action", async (label, command, shown) => {
    installFakeHost({
      get_settings: () => ({ language: "en", autostart: false }),
      get_data_path: () => "/home/u/.local/share/kestrowmark",
      [command]: () => {
        throw "OTHER:disk full";
      },
    });
    render(<GeneralSettings />);
    await act(settle);
    await act(async () => {
      fireEvent.click(screen.getByText(label));
      await settle();
    });
    expect(toastStore.get().toasts.map((t) => [t.kind, t.message])).toEqual([["error", shown]]);
  });
});
