// Number fields of the settings: what the user types stays in the field until it is left, and a
// value that is not kept says why, in the page's language.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { DateNavProvider } from "../../state/dateNav";
import { settingsStore } from "../../state/settingsStore";
import { installFakeHost, settle, type FakeHost } from "../../test/fakeHost";
import { inEnglishPage } from "../../test/englishPage";
import { CollectionSettings } from "./CollectionSettings";

let host: FakeHost;
let stored: Record<string, number>;

async function mount() {
  stored = { collect_interval: 5, afk_timeout: 180, screenshot_retention_days: 14 };
  settingsStore.set({ settings: null, ready: false, error: null });
  host = installFakeHost({
    get_settings: () => ({ start_of_day: "04:00", exclude_rules: [], ...stored }),
    get_dashboard: () => ({ by_app: [] }),
    update_settings: (args) => {
      const patch = args.patch as Record<string, number>;
      // As the program's reader refuses a fraction.
      const fraction = Object.values(patch).find((v) => !Number.isInteger(v));
      if (fraction !== undefined)
        throw `SERIALIZATION_ERROR:serialization error: invalid type: floating point \`${fraction}\`, expected u32`;
      Object.assign(stored, patch);
      return { start_of_day: "04:00", exclude_rules: [], ...stored };
    },
  });
  render(
    <DateNavProvider>
      <CollectionSettings />
    </DateNavProvider>,
  );
  await act(settle);
}

const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label);

// Typing as the page's engine hands it on: text it cannot read as a number (a lone minus sign,
// "1e") comes as an empty value with the input marked bad.
function type(label: string, text: string) {
  const input = field(label);
  const readable = text.trim() === "" || Number.isFinite(Number(text));
  Object.defineProperty(input, "validity", {
    configurable: true,
    value: { ...input.validity, badInput: !readable },
  });
  fireEvent.change(input, { target: { value: readable ? text : "" } });
}

async function leave(label: string) {
  await act(async () => {
    fireEvent.blur(field(label));
    await settle();
  });
}

const reason = () => document.querySelector('[data-role="number-refused"]')?.textContent ?? null;

inEnglishPage();

describe("settings number fields", { timeout: 20_000 }, () => {
  it("keep a minus sign typed, and send nothing for a value below the minimum", async () => {
    await mount();
    const label = "Retention days";
    type(label, "-");
    // The field is not made "0", so the digits typed next do not make a positive number.
    expect(field(label).value).toBe("");
    type(label, "-7");
    expect(field(label).value).toBe("-7");
    expect(host.callsOf("update_settings")).toHaveLength(0);
    await leave(label);
    expect(host.callsOf("update_settings")).toHaveLength(0);
    expect(stored.screenshot_retention_days).toBe(14);
    expect(field(label).value).toBe("14");
    expect(reason()).toBe("Not saved: the lowest value is 1");
    // Typing again clears the reason, in the same field: it keeps the focus.
    field(label).focus();
    type(label, "21");
    expect(reason()).toBeNull();
    expect(document.activeElement).toBe(field(label));
    await leave(label);
    expect(stored.screenshot_retention_days).toBe(21);
    expect(reason()).toBeNull();
  });

  it.each([
    ["Away timeout (sec)", "-", "afk_timeout", 180, "Not saved: that is not a number"],
    ["Away timeout (sec)", "-1", "afk_timeout", 180, "Not saved: the lowest value is 0"],
    ["Collection interval (sec)", "-3", "collect_interval", 5, "Not saved: the lowest value is 1"],
    ["Collection interval (sec)", "1.5", "collect_interval", 5, "Not saved: use a whole number"],
  ])(
    "put the stored value back for %s typed as %s and say why",
    async (label, text, key, kept, why) => {
      await mount();
      type(label, text);
      await leave(label);
      await act(settle);
      expect(stored[key]).toBe(kept);
      expect(field(label).value).toBe(String(kept));
      expect(reason()).toBe(why);
    },
  );
});
