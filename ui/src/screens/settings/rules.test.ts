import { describe, expect, it } from "vitest";
import i18n from "../../i18n";
import { isSafeRegex, readableFieldNames, regexWarning, ruleKey, ruleSentence } from "./rules";

describe("rule texts", () => {
  it("read rules as sentences in the current language", async () => {
    const rule = { field: "app", match_type: "contains", value: "chrome", ignore_case: true };
    await i18n.changeLanguage("en");
    expect(ruleSentence(rule, readableFieldNames())).toBe("App name: chrome (case-insensitive)");
    expect(
      ruleSentence(
        { ...rule, match_type: "regex", value: "^a", ignore_case: false },
        readableFieldNames(),
      ),
    ).toBe("App name: regex /^a/ matches");
    expect(ruleSentence({ ...rule, field: "url" }, readableFieldNames())).toBe(
      "url: chrome (case-insensitive)",
    );
    await i18n.changeLanguage("ja");
    expect(ruleSentence(rule, readableFieldNames())).toBe(
      "アプリ名に chrome を含む（大文字小文字を無視）",
    );
  });

  it("count a missing case flag as ignoring case", () => {
    expect(ruleKey({ field: "app", match_type: "contains", value: "x" })).toBe(
      "app|contains|x|true",
    );
    expect(ruleKey({ field: "app", match_type: "contains", value: "x", ignore_case: false })).toBe(
      "app|contains|x|false",
    );
  });
});

describe("pattern checks", () => {
  it.each([
    ["(a+)+", false],
    ["(ab*)*", false],
    ["(x{2,})+", false],
    ["(a|b)+", true],
    ["(a+)b", true],
    ["x".repeat(512), true],
    ["x".repeat(513), false],
    ["(\\d{1,3})" + "{2}", false],
  ])("isSafeRegex(%j) is %s", (pattern, safe) => expect(isSafeRegex(pattern)).toBe(safe));

  it("warn about unsafe and unparsable patterns, only for regex rules", async () => {
    await i18n.changeLanguage("en");
    expect(regexWarning("regex", "(a+)+")).toMatch(/extremely slow/);
    expect(regexWarning("regex", "(a")).toMatch(/could not be parsed by the browser .*: .+/);
    expect(regexWarning("contains", "(a")).toBeNull();
    expect(regexWarning("regex", "   ")).toBeNull();
    expect(regexWarning("regex", "^chrome$")).toBeNull();
  });
});
