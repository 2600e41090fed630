import { afterEach, describe, expect, it, vi } from "vitest";
import i18n, { applyLanguage, loadLanguage } from ".";

// The page registers a table when its language is first chosen; the test setup registered all
// of them, so each case takes its language's table away first.
function unregistered(code: string) {
  const table = i18n.getResourceBundle(code, "translation") as object;
  i18n.removeResourceBundle(code, "translation");
  return () => i18n.addResourceBundle(code, "translation", table);
}

afterEach(() => applyLanguage("ja"));

describe("language tables loaded on demand", () => {
  it("switches only once the chosen table is there, texts and lang attribute together", async () => {
    const restore = unregistered("fr");
    applyLanguage("fr");
    expect(i18n.language).toBe("ja");
    expect(document.documentElement.lang).not.toBe("fr");
    await vi.waitFor(() => expect(i18n.language).toBe("fr"));
    expect(document.documentElement.lang).toBe("fr");
    expect(i18n.t("common.loading")).toBe(i18n.getResource("fr", "translation", "common.loading"));
    expect(i18n.t("common.loading")).not.toBe(
      i18n.getResource("en", "translation", "common.loading"),
    );
    restore();
  });

  it("keeps the language chosen last when an earlier choice's table arrives after it", async () => {
    const restore = unregistered("ko");
    applyLanguage("ko");
    applyLanguage("en");
    await loadLanguage("ko");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(i18n.language).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    restore();
  });
});
