// Adding an exclusion rule by hand: a refusal reads as the save's and leaves the rule typed; a
// domain rule comes with the way to let the browser's page be read.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ExcludeRule } from "../../lib/types";
import { DateNavProvider } from "../../state/dateNav";
import { installFakeHost, settle, type FakeHost } from "../../test/fakeHost";
import { inEnglishPage } from "../../test/englishPage";
import { CollectionSettings } from "./CollectionSettings";

let host: FakeHost;
let stored: ExcludeRule[];

async function mount(rules: ExcludeRule[] = []) {
  stored = rules;
  host = installFakeHost({
    get_settings: () => ({ start_of_day: "04:00", exclude_rules: stored }),
    get_dashboard: () => ({ by_app: [] }),
    update_settings: (args) => {
      const rules = (args.patch as { exclude_rules: ExcludeRule[] }).exclude_rules;
      const bad = rules.find((r) => r.match_type === "regex" && r.value === "(a");
      if (bad) throw `OTHER:正規表現が不正です: ${bad.value}`;
      stored = rules;
      return { start_of_day: "04:00", exclude_rules: stored };
    },
  });
  render(
    <DateNavProvider>
      <CollectionSettings />
    </DateNavProvider>,
  );
  await act(settle);
}

const value = () => screen.getByLabelText<HTMLInputElement>("Value to exclude");
const add = async (typed: string, match: string) => {
  fireEvent.change(screen.getByLabelText("Match condition"), { target: { value: match } });
  fireEvent.change(value(), { target: { value: typed } });
  await act(async () => {
    fireEvent.click(screen.getByText("Add rule"));
    await settle();
  });
};

inEnglishPage();

describe("manual exclusion rules", { timeout: 20_000 }, () => {
  it("a pattern the program refuses is reported without its code and stays typed", async () => {
    await mount();
    await add("(a", "regex");
    expect(host.callsOf("update_settings")).toHaveLength(1);
    expect(screen.getByRole("alert").textContent).toBe(
      "Failed to save rules: The regular expression is not valid: (a",
    );
    expect(value().value).toBe("(a");
    expect(screen.getByText("No exclude rules yet")).toBeTruthy();

    // Corrected, it is stored and the field empties.
    await add("\\(a", "regex");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(stored.map((r) => r.value)).toEqual(["\\(a"]);
    expect(value().value).toBe("");
  });
});

describe("domain rules", { timeout: 20_000 }, () => {
  const notice = () => document.querySelector('[data-role="domain-rule-notice"]');

  it("say where they are made that the browser's page must be let be read, and how", async () => {
    await mount();
    expect(notice()).toBeNull();
    fireEvent.change(screen.getByLabelText("Target to exclude"), { target: { value: "domain" } });
    expect(notice()?.textContent).toContain(
      "do not let their page be read unless they are started with --force-renderer-accessibility",
    );
    expect(notice()?.textContent).toContain(
      'a line CHROMIUM_FLAGS="$CHROMIUM_FLAGS --force-renderer-accessibility" in a file in /etc/chromium.d/',
    );
    fireEvent.change(screen.getByLabelText("Target to exclude"), { target: { value: "app" } });
    expect(notice()).toBeNull();
  });

  it("keep the notice while one is stored", async () => {
    await mount([{ field: "domain", match_type: "contains", value: "bank", ignore_case: true }]);
    expect(notice()).not.toBeNull();
  });
});
