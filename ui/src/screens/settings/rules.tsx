// Exclusion and category rules shown as sentences, and the pattern checks made before saving.
import { AppWindow, Globe, Layers, Type, X, type LucideIcon } from "lucide-react";
import type { CSSProperties } from "react";
import { t as translate, type TranslationKey } from "../../i18n";

export interface RuleLike {
  field: string;
  match_type: string;
  value: string;
  ignore_case?: boolean;
}

export function ruleKey(rule: RuleLike): string {
  return `${rule.field}|${rule.match_type}|${rule.value}|${rule.ignore_case === false ? "false" : "true"}`;
}

export interface RuleParts {
  prefix: string;
  code: string;
  suffix: string;
}

export function ruleParts(rule: RuleLike): RuleParts {
  const ignoreCase = rule.ignore_case !== false;
  if (rule.match_type === "regex") {
    return {
      prefix: translate("settings.ruleText.regexPrefix"),
      code: `/${rule.value}/${ignoreCase ? "i" : ""}`,
      suffix: translate("settings.ruleText.regexSuffix"),
    };
  }
  return {
    prefix: "",
    code: rule.value,
    suffix: translate(
      ignoreCase ? "settings.ruleText.containsSuffix" : "settings.ruleText.containsSuffixCase",
    ),
  };
}

export function ruleSentence(rule: RuleLike, readableNames: Record<string, string>): string {
  return translate("settings.ruleText.describeTemplate", {
    field: readableNames[rule.field] ?? rule.field,
    ...ruleParts(rule),
  });
}

export interface FieldLook {
  badgeKey: TranslationKey;
  background: string;
  color: string;
  icon: LucideIcon;
  readableKey: TranslationKey;
}

export const EXCLUDE_FIELDS: Record<string, FieldLook> = {
  app: {
    badgeKey: "settings.ruleText.badgeApp",
    background: "#e8f0fe",
    color: "#1d4ed8",
    icon: AppWindow,
    readableKey: "settings.ruleText.readableApp",
  },
  title: {
    badgeKey: "settings.ruleText.badgeTitle",
    background: "#fdeef6",
    color: "#be185d",
    icon: Type,
    readableKey: "settings.ruleText.readableTitle",
  },
  any: {
    badgeKey: "settings.ruleText.badgeAny",
    background: "#eef0f2",
    color: "#4b5563",
    icon: Layers,
    readableKey: "settings.ruleText.readableAny",
  },
  domain: {
    badgeKey: "settings.ruleText.badgeDomain",
    background: "#e7f6ec",
    color: "#15803d",
    icon: Globe,
    readableKey: "settings.ruleText.readableDomain",
  },
};

export function readableFieldNames(): Record<string, string> {
  return Object.fromEntries(
    Object.entries(EXCLUDE_FIELDS).map(([field, look]) => [field, translate(look.readableKey)]),
  );
}

const NESTED_QUANTIFIER = /\([^()]*(?:[+*]|\{\d+(?:,\d*)?\})[^()]*\)(?:[+*]|\{\d)/;

export function isSafeRegex(pattern: string): boolean {
  return pattern.length <= 512 && !NESTED_QUANTIFIER.test(pattern);
}

export function regexWarning(matchType: string, value: string): string | null {
  if (matchType !== "regex" || !value.trim()) return null;
  if (!isSafeRegex(value)) return translate("settings.regexUnsafeWarning");
  try {
    new RegExp(value);
  } catch (e) {
    return translate("settings.regexWarning", {
      message: e instanceof Error ? e.message : String(e),
    });
  }
  return null;
}

export interface RuleRowProps {
  badgeLabel: string;
  badgeStyle: CSSProperties;
  Icon: LucideIcon;
  parts: RuleParts;
  removeAriaLabel: string;
  onRemove: () => void;
  // Why the rule is not applied, shown under it.
  refusal?: string;
}

export function RuleRow({
  badgeLabel,
  badgeStyle,
  Icon,
  parts,
  removeAriaLabel,
  onRemove,
  refusal,
}: RuleRowProps) {
  return (
    <div
      data-role="rule"
      data-refused={refusal ? "true" : undefined}
      style={{
        display: "flex",
        gap: 10,
        alignItems: "center",
        background: "var(--surface-soft)",
        border: "1px solid var(--hairline)",
        borderRadius: "var(--r-md)",
        padding: "10px 12px",
      }}
    >
      <span
        style={{
          display: "inline-flex",
          alignItems: "center",
          gap: 5,
          fontSize: 11,
          fontWeight: 600,
          padding: "3px 8px",
          borderRadius: "var(--r-pill)",
          whiteSpace: "nowrap",
          ...badgeStyle,
        }}
      >
        <Icon size={12} aria-hidden="true" />
        {badgeLabel}
      </span>
      {/* Long patterns (a regular expression has no spaces to break at) wrap anywhere. */}
      <span
        style={{
          flex: 1,
          fontSize: 13,
          color: "var(--body)",
          minWidth: 0,
          overflowWrap: "anywhere",
        }}
      >
        {parts.prefix}
        <code
          style={{
            fontFamily: "var(--font-mono)",
            fontSize: 12.5,
            background: "var(--canvas)",
            border: "1px solid var(--hairline)",
            borderRadius: "var(--r-sm)",
            padding: "1px 6px",
            color: "var(--ink)",
          }}
        >
          {parts.code}
        </code>
        {parts.suffix}
        {refusal && (
          <span
            data-role="rule-refusal"
            style={{ display: "block", marginTop: 4, fontSize: 11.5, color: "var(--warning)" }}
          >
            {refusal}
          </span>
        )}
      </span>
      <button
        type="button"
        aria-label={removeAriaLabel}
        onClick={onRemove}
        style={{
          border: "none",
          background: "transparent",
          color: "var(--muted)",
          padding: 4,
          borderRadius: "var(--r-sm)",
          cursor: "pointer",
          display: "inline-flex",
        }}
      >
        <X size={15} aria-hidden="true" />
      </button>
    </div>
  );
}
