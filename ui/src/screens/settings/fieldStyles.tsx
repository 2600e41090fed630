// How a category rule field (or a triage item kind) looks: the exclusion rules' badge colours and
// glyphs, with "combined" as the categories' name for the exclusion rules' "any".
import type { CSSProperties } from "react";
import { EXCLUDE_FIELDS, type FieldLook } from "./rules";

const lookOf = (field: string): FieldLook =>
  EXCLUDE_FIELDS[field === "combined" ? "any" : field] ?? EXCLUDE_FIELDS.title;

export const fieldBadgeStyle = (field: string): CSSProperties => {
  const look = lookOf(field);
  return { background: look.background, color: look.color };
};
export const fieldGlyph = (field: string) => lookOf(field).icon;

export function FieldBadge({
  field,
  label,
  style,
}: {
  field: string;
  label: string;
  style?: CSSProperties;
}) {
  const Icon = fieldGlyph(field);
  return (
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
        ...fieldBadgeStyle(field),
        ...style,
      }}
    >
      <Icon size={12} aria-hidden="true" />
      {label}
    </span>
  );
}
