import { useTranslation } from "react-i18next";
import { PillTabs } from "../../components/PillTabs";
import type { TranslationKey } from "../../i18n";
import type { Scope } from "../../lib/types";

const SCOPES: { value: Scope; key: TranslationKey }[] = [
  { value: "all", key: "dashboard.scope.all" },
  { value: "this_device", key: "dashboard.scope.thisDevice" },
];

export function ScopeTabs({
  importedCount,
  value,
  onChange,
}: {
  importedCount: number;
  value: Scope;
  onChange: (s: Scope) => void;
}) {
  const { t } = useTranslation();
  if (importedCount === 0) return null;
  return (
    <PillTabs
      ariaLabel={t("dashboard.scope.ariaLabel")}
      tabs={SCOPES.map((s) => ({ value: s.value, label: t(s.key) }))}
      value={value}
      onChange={onChange}
      dataName="scope"
      style={{ alignSelf: "flex-end" }}
    />
  );
}
