import type { CSSProperties } from "react";
import { useTranslation } from "react-i18next";

export function Spinner({ label, style }: { label?: string; style?: CSSProperties }) {
  const { t } = useTranslation();
  return (
    <div className="km-spinner" role="status" style={style}>
      <span className="km-spinner__icon" aria-hidden="true" />
      <span>{label ?? t("common.loading")}</span>
    </div>
  );
}
