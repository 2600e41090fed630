import { Plus } from "lucide-react";
import { useEffect, useState, type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { ToggleSwitch } from "../../components/ToggleSwitch";
import { todayKey } from "../../lib/dates";
import { failureText } from "../../lib/errors";
import { ipcClient } from "../../lib/ipcClient";
import type { ExcludeRule, Settings } from "../../lib/types";
import { useDateNav } from "../../state/dateNav";
import { isFlag, isString } from "../../state/keptShape";
import { reloadSettings, saveSettings } from "../../state/settingsStore";
import { SettingsLoader } from "../../state/SettingsLoader";
import { useKeptState } from "../../state/viewState";
import { NumberSetting } from "./NumberSetting";
import {
  EXCLUDE_FIELDS,
  readableFieldNames,
  regexWarning,
  RuleRow,
  ruleKey,
  ruleParts,
  ruleSentence,
} from "./rules";
import { controlStyle, SettingsRow, SettingsSection } from "./SettingsSection";
import { useFollowStored, useSettingValue } from "./useSettingValue";

export function CollectionSettings() {
  return <SettingsLoader>{(settings) => <CollectionTab initial={settings} />}</SettingsLoader>;
}

const selectStyle: CSSProperties = { ...controlStyle, cursor: "pointer" };

function Switch({
  settings,
  field,
  label,
}: {
  settings: Settings;
  field: "screenshot_enabled" | "web_capture_enabled" | "web_capture_url_path";
  label: string;
}) {
  const { value, save } = useSettingValue(settings, field);
  return (
    <ToggleSwitch
      checked={value}
      setting={field}
      label={label}
      onChange={(v) => void save(v, { optimistic: true })}
    />
  );
}

function Block({ title, desc, children }: { title: string; desc?: string; children: ReactNode }) {
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 8, padding: "16px 0" }}>
      <div className="km-col-3">
        <div style={{ fontSize: 13.5, fontWeight: 500, color: "var(--ink)" }}>{title}</div>
        {desc && <div style={{ fontSize: 12, color: "var(--muted)" }}>{desc}</div>}
      </div>
      {children}
    </div>
  );
}

// A browser started as the desktop starts it does not let its page be read, so a domain rule
// would silently exclude nothing there: said where such rules are made, with the way to let it.
function DomainRuleNotice() {
  const { t } = useTranslation();
  const flag = "--force-renderer-accessibility";
  return (
    <div
      role="note"
      data-role="domain-rule-notice"
      style={{
        fontSize: 12.5,
        lineHeight: 1.5,
        color: "var(--body)",
        border: "1px solid var(--warning)",
        borderRadius: "var(--r-sm)",
        padding: "8px 12px",
        display: "flex",
        flexDirection: "column",
        gap: 4,
      }}
    >
      <strong>{t("settings.collection.domainRuleNotice.title")}</strong>
      <span>{t("settings.collection.domainRuleNotice.body", { flag })}</span>
      <span>
        {t("settings.collection.domainRuleNotice.howTo", {
          line: `CHROMIUM_FLAGS="$CHROMIUM_FLAGS ${flag}"`,
          folder: "/etc/chromium.d/",
        })}
      </span>
    </div>
  );
}

function CollectionTab({ initial }: { initial: Settings }) {
  const { t } = useTranslation();
  const nav = useDateNav();
  const startOfDay = useSettingValue(initial, "start_of_day");
  const scope = useSettingValue(initial, "screenshot_scope");
  const [rules, setRules] = useState<ExcludeRule[]>(initial.exclude_rules ?? []);
  // A list changed elsewhere (a sync pass) is shown before anything is added to it.
  useFollowStored(initial, "exclude_rules", (stored) => setRules(stored ?? []));
  const [rulesError, setRulesError] = useState<string | null>(null);
  const [recentApps, setRecentApps] = useState<string[]>([]);
  // The rule being typed survives the page being loaded again; it belongs to no stored rule.
  const [formField, setFormField] = useKeptState("settings.collection.ruleField", "app", isString);
  const [formMatch, setFormMatch] = useKeptState(
    "settings.collection.ruleMatch",
    "contains",
    isString,
  );
  const [formValue, setFormValue] = useKeptState("settings.collection.ruleValue", "", isString);
  const [formIgnoreCase, setFormIgnoreCase] = useKeptState(
    "settings.collection.ruleIgnoreCase",
    true,
    isFlag,
  );

  useEffect(() => {
    let live = true;
    ipcClient.getDashboard(todayKey()).then(
      (d) => live && setRecentApps(d.by_app.map((a) => a.key)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  // Resolves whether the list was stored.
  const saveRules = async (next: ExcludeRule[]): Promise<boolean> => {
    setRules(next);
    setRulesError(null);
    try {
      await saveSettings({ exclude_rules: next });
      return true;
    } catch (reason) {
      setRulesError(failureText(reason, t, "settings.collection.excludeSection.saveError"));
      try {
        setRules((await reloadSettings()).exclude_rules ?? []);
      } catch {
        // The list shown stays.
      }
      return false;
    }
  };
  const addRule = async (rule: ExcludeRule): Promise<boolean> => {
    if (rules.some((r) => ruleKey(r) === ruleKey(rule))) return true;
    return saveRules([...rules, rule]);
  };
  // A refused rule stays in the field to be corrected; a stored one empties it, unless the user
  // has typed on meanwhile.
  const addManual = async () => {
    const typed = formValue;
    const value = typed.trim();
    if (!value) return;
    const rule = { field: formField, match_type: formMatch, value, ignore_case: formIgnoreCase };
    if (await addRule(rule)) setFormValue((now) => (now === typed ? "" : now));
  };

  const changeStartOfDay = async (text: string) => {
    startOfDay.setValue(text);
    // An emptied field would store a start of day nothing can read: keep the stored one.
    if (!text) {
      await startOfDay.revert();
      return;
    }
    const saved = await startOfDay.save(text, { optimistic: true });
    if (saved) await nav.reloadSettings();
  };

  const warning = regexWarning(formMatch, formValue);
  const names = readableFieldNames();
  return (
    <>
      <SettingsSection
        title={t("settings.collection.recordSection.title")}
        sub={t("settings.collection.recordSection.sub")}
      >
        <SettingsRow
          title={t("settings.collection.collectInterval.title")}
          desc={t("settings.collection.collectInterval.desc")}
        >
          <NumberSetting
            settings={initial}
            field="collect_interval"
            min={1}
            ariaLabel={t("settings.collection.collectInterval.ariaLabel")}
          />
        </SettingsRow>
        <SettingsRow
          title={t("settings.collection.afkTimeout.title")}
          desc={t("settings.collection.afkTimeout.desc")}
        >
          <NumberSetting
            settings={initial}
            field="afk_timeout"
            min={0}
            ariaLabel={t("settings.collection.afkTimeout.ariaLabel")}
          />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection
        title={t("settings.collection.aggregationSection.title")}
        sub={t("settings.collection.aggregationSection.sub")}
      >
        <SettingsRow
          title={t("settings.collection.startOfDay.title")}
          desc={t("settings.collection.startOfDay.desc")}
        >
          <input
            type="time"
            className="km-input"
            aria-label={t("settings.collection.startOfDay.title")}
            value={startOfDay.value}
            data-setting="start_of_day"
            onChange={(e) => void changeStartOfDay(e.target.value)}
            style={{ ...controlStyle, fontFamily: "var(--font-mono)" }}
          />
        </SettingsRow>
        <SettingsRow
          title={t("settings.collection.minDuration.title")}
          desc={t("settings.collection.minDuration.desc")}
        >
          <NumberSetting
            settings={initial}
            field="min_event_duration"
            min={0}
            ariaLabel={t("settings.collection.minDuration.ariaLabel")}
          />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection
        title={t("settings.collection.screenshotSection.title")}
        sub={t("settings.collection.screenshotSection.sub")}
      >
        <SettingsRow
          title={t("settings.collection.screenshotEnabled.title")}
          desc={t("settings.collection.screenshotEnabled.desc")}
        >
          <Switch
            settings={initial}
            field="screenshot_enabled"
            label={t("settings.collection.screenshotEnabled.title")}
          />
        </SettingsRow>
        <SettingsRow
          title={t("settings.collection.screenshotInterval.title")}
          desc={t("settings.collection.screenshotInterval.desc")}
        >
          <NumberSetting
            settings={initial}
            field="screenshot_interval"
            min={0}
            inputMin={5}
            warnBelow={5}
            warning={t("settings.collection.screenshotInterval.minWarning")}
            ariaLabel={t("settings.collection.screenshotInterval.ariaLabel")}
          />
        </SettingsRow>
        <SettingsRow
          title={t("settings.collection.screenshotScope.title")}
          desc={t("settings.collection.screenshotScope.desc")}
        >
          <select
            className="km-input"
            aria-label={t("settings.collection.screenshotScope.title")}
            value={scope.value}
            data-setting="screenshot_scope"
            onChange={(e) =>
              void scope.save(e.target.value as Settings["screenshot_scope"], { optimistic: true })
            }
            style={selectStyle}
          >
            <option value="active_window">
              {t("settings.collection.screenshotScope.activeWindow")}
            </option>
            <option value="all_monitors">
              {t("settings.collection.screenshotScope.allMonitors")}
            </option>
          </select>
        </SettingsRow>
        <SettingsRow
          title={t("settings.collection.screenshotRetention.title")}
          desc={t("settings.collection.screenshotRetention.desc")}
        >
          <NumberSetting
            settings={initial}
            field="screenshot_retention_days"
            min={1}
            ariaLabel={t("settings.collection.screenshotRetention.ariaLabel")}
          />
        </SettingsRow>
        <SettingsRow
          title={t("settings.collection.visionRow.title")}
          desc={t("settings.collection.visionRow.desc")}
        />
      </SettingsSection>
      <SettingsSection
        title={t("settings.collection.webSection.title")}
        sub={t("settings.collection.webSection.sub")}
      >
        <SettingsRow
          title={t("settings.collection.webCapture.title")}
          desc={t("settings.collection.webCapture.desc")}
        >
          <Switch
            settings={initial}
            field="web_capture_enabled"
            label={t("settings.collection.webCapture.title")}
          />
        </SettingsRow>
        <SettingsRow
          title={t("settings.collection.webUrlPath.title")}
          desc={t("settings.collection.webUrlPath.desc")}
        >
          <Switch
            settings={initial}
            field="web_capture_url_path"
            label={t("settings.collection.webUrlPath.title")}
          />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection
        title={t("settings.collection.excludeSection.title")}
        sub={t("settings.collection.excludeSection.sub")}
      >
        {rulesError && (
          <div
            role="alert"
            data-role="rules-error"
            style={{
              fontSize: 12.5,
              color: "var(--danger)",
              background: "var(--danger-wash)",
              border: "1px solid var(--error)",
              borderRadius: "var(--r-sm)",
              padding: "8px 12px",
            }}
          >
            {rulesError}
          </div>
        )}
        {(formField === "domain" || rules.some((rule) => rule.field === "domain")) && (
          <DomainRuleNotice />
        )}
        <Block
          title={t("settings.collection.currentRules.title")}
          desc={t("settings.collection.currentRules.desc")}
        >
          {rules.length === 0 ? (
            <div style={{ fontSize: 13, color: "var(--muted)" }}>
              {t("settings.collection.currentRules.empty")}
            </div>
          ) : (
            rules.map((rule, i) => {
              const look = EXCLUDE_FIELDS[rule.field] ?? EXCLUDE_FIELDS.any;
              return (
                <RuleRow
                  key={`${ruleKey(rule)}#${i}`}
                  badgeLabel={t(look.badgeKey)}
                  badgeStyle={{ background: look.background, color: look.color }}
                  Icon={look.icon}
                  parts={ruleParts(rule)}
                  removeAriaLabel={t("settings.collection.manualAdd.removeAriaLabel", {
                    desc: ruleSentence(rule, names),
                  })}
                  onRemove={() => void saveRules(rules.filter((_, j) => j !== i))}
                />
              );
            })
          )}
        </Block>
        {recentApps.length > 0 && (
          <Block
            title={t("settings.collection.recentApps.title")}
            desc={t("settings.collection.recentApps.desc")}
          >
            <div style={{ display: "flex", flexWrap: "wrap", gap: 6 }}>
              {recentApps.map((app) => (
                <button
                  key={app}
                  type="button"
                  data-recent-app={app}
                  aria-label={t("settings.collection.recentApps.addAriaLabel", { app })}
                  onClick={() =>
                    void addRule({
                      field: "app",
                      match_type: "contains",
                      value: app,
                      ignore_case: true,
                    })
                  }
                  style={{
                    display: "inline-flex",
                    alignItems: "center",
                    gap: 4,
                    fontSize: 12.5,
                    fontFamily: "var(--font-mono)",
                    color: "var(--body)",
                    background: "var(--canvas)",
                    border: "1px solid var(--hairline)",
                    borderRadius: "var(--r-pill)",
                    padding: "5px 11px",
                    cursor: "pointer",
                  }}
                >
                  <Plus size={13} aria-hidden="true" />
                  {app}
                </button>
              ))}
            </div>
          </Block>
        )}
        <Block
          title={t("settings.collection.manualAdd.title")}
          desc={t("settings.collection.manualAdd.desc")}
        >
          <div style={{ display: "flex", flexWrap: "wrap", gap: 8, alignItems: "flex-start" }}>
            <select
              className="km-input"
              aria-label={t("settings.collection.manualAdd.fieldAriaLabel")}
              value={formField}
              data-form="field"
              onChange={(e) => setFormField(e.target.value)}
              style={{ ...selectStyle, width: "auto" }}
            >
              {(["app", "title", "any", "domain"] as const).map((f) => (
                <option key={f} value={f}>
                  {t(`settings.collection.fieldOption.${f}`)}
                </option>
              ))}
            </select>
            <select
              className="km-input"
              aria-label={t("settings.collection.manualAdd.matchAriaLabel")}
              value={formMatch}
              data-form="match"
              onChange={(e) => setFormMatch(e.target.value)}
              style={{ ...selectStyle, width: "auto" }}
            >
              <option value="contains">{t("settings.collection.matchOption.contains")}</option>
              <option value="regex">{t("settings.collection.matchOption.regex")}</option>
            </select>
            <div
              style={{ flex: 1, minWidth: 200, display: "flex", flexDirection: "column", gap: 4 }}
            >
              <input
                className="km-input"
                value={formValue}
                placeholder={t("settings.collection.manualAdd.valuePlaceholder")}
                aria-label={t("settings.collection.manualAdd.valueAriaLabel")}
                data-form="value"
                onChange={(e) => setFormValue(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    void addManual();
                  }
                }}
                style={{
                  ...controlStyle,
                  width: "100%",
                  ...(warning ? { borderColor: "var(--warning)" } : {}),
                }}
              />
              {warning && (
                <span style={{ fontSize: 11.5, color: "var(--warning)" }} data-role="regex-warning">
                  {warning}
                </span>
              )}
            </div>
            <label
              style={{
                fontSize: 12.5,
                color: "var(--muted)",
                padding: "9px 2px",
                whiteSpace: "nowrap",
                display: "inline-flex",
                gap: 4,
              }}
            >
              <input
                type="checkbox"
                checked={formIgnoreCase}
                onChange={(e) => setFormIgnoreCase(e.target.checked)}
                data-form="ignore-case"
              />
              {t("settings.collection.manualAdd.ignoreCaseLabel")}
            </label>
            <Button
              size="sm"
              variant="primary"
              disabled={!formValue.trim()}
              onClick={() => void addManual()}
              data-action="add-rule"
            >
              {t("settings.collection.manualAdd.addBtn")}
            </Button>
          </div>
        </Block>
      </SettingsSection>
    </>
  );
}
