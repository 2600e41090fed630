// The rule tester's answer, from the program's own matcher: the rules compile and match there
// as the categorizer compiles and matches them (its pattern dialect, where \pL is the class of
// letters; its case folding; its refusal of patterns it leaves out of matching).
import { useEffect, useState } from "react";
import { ipcClient } from "../../../lib/ipcClient";
import type { CategoryRule, RuleTestOutcome } from "../../../lib/types";

export interface RuleTest {
  matched: boolean;
  // Why the first rule the program leaves out of matching is left out.
  refused: "costly" | "invalid" | null;
  // The rejection of the call, when it failed.
  failure: { reason: unknown } | null;
  // False while this is still the answer to texts or rules since changed.
  current?: boolean;
}

export function ruleTestOf(outcomes: readonly RuleTestOutcome[]): RuleTest {
  const refused = outcomes.find((o) => o === "costly" || o === "invalid");
  return { matched: outcomes.includes("match"), refused: refused ?? null, failure: null };
}

// The answer for the texts, asked again whenever the rules or a text change while active; the
// previous answer stays shown until the next one arrives, and a late answer to an older
// question is dropped. Null while inactive or before the first answer.
export function useRuleTest(
  rules: readonly CategoryRule[],
  app: string,
  title: string,
  domain: string,
  active: boolean,
): RuleTest | null {
  const [answer, setAnswer] = useState<{ question: string; test: RuleTest } | null>(null);
  const question = JSON.stringify([rules, app, title, domain]);
  useEffect(() => {
    if (!active) {
      setAnswer(null);
      return;
    }
    let current = true;
    const [asked, ...texts] = JSON.parse(question) as [CategoryRule[], string, string, string];
    ipcClient.testCategoryRules(asked, ...texts).then(
      (outcomes) => {
        if (current) setAnswer({ question, test: ruleTestOf(outcomes) });
      },
      (reason: unknown) => {
        if (current) {
          setAnswer({ question, test: { matched: false, refused: null, failure: { reason } } });
        }
      },
    );
    return () => {
      current = false;
    };
  }, [question, active]);
  if (!active || !answer) return null;
  return { ...answer.test, current: answer.question === question };
}
