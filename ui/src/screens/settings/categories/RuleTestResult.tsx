// The tester's answer as the editor and the assign dialog show it: match or no match, the reason
// a rule is left out of matching, or why the rules could not be tested.
import { useTranslation } from "react-i18next";
import { failureText } from "../../../lib/errors";
import type { RuleTest } from "./useRuleTest";

export function RuleTestResult({ test, fontSize }: { test: RuleTest | null; fontSize: number }) {
  const { t } = useTranslation();
  if (!test) return null;
  const pending = test.current === false ? "true" : undefined;
  if (test.failure) {
    return (
      <span
        className="km-rule-tester__result"
        data-match="false"
        data-pending={pending}
        style={{ fontSize, color: "var(--error)" }}
      >
        {failureText(test.failure.reason, t, "settings.categories.previewFailed")}
      </span>
    );
  }
  return (
    <>
      <span
        className="km-rule-tester__result"
        data-match={test.matched ? "true" : "false"}
        data-pending={pending}
        style={{
          fontSize,
          fontWeight: 700,
          color: test.matched ? "var(--success)" : "var(--muted)",
        }}
      >
        {test.matched
          ? t("settings.categories.previewMatch")
          : t("settings.categories.previewNoMatch")}
      </span>
      {test.refused && (
        <span
          className="km-rule-tester__refused"
          data-refused={test.refused}
          style={{ fontSize: 12, color: "var(--warning)" }}
        >
          {test.refused === "costly"
            ? t("settings.categories.ruleRefusedCostly")
            : t("settings.categories.ruleRefusedInvalid")}
        </span>
      )}
    </>
  );
}
