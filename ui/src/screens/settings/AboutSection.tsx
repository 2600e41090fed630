import { Download, ExternalLink, Heart, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { ToggleSwitch } from "../../components/ToggleSwitch";
import { opener } from "../../host";
import { failureText } from "../../lib/errors";
import type { TranslationKey } from "../../i18n";
import { onUpdateStateChanged, unlistenLater } from "../../lib/events";
import { ipcClient } from "../../lib/ipcClient";
import type { UpdateState } from "../../lib/types";
import { showToast } from "../../state/toastStore";
import { controlStyle, SettingsRow, SettingsSection } from "./SettingsSection";
import { IDLE_UPDATE_STATE, updateStatusText } from "./updateStatus";

function UpdateBlock({
  state,
  setState,
}: {
  state: UpdateState;
  setState: (s: UpdateState) => void;
}) {
  const { t } = useTranslation();
  const text = updateStatusText(state, t);
  const failed = state.phase === "failed";
  const check = () => {
    setState({ ...IDLE_UPDATE_STATE, phase: "checking" });
    ipcClient
      .checkForUpdate()
      .then(setState, () => setState({ ...IDLE_UPDATE_STATE, phase: "failed", error: "unknown" }));
  };
  const install = () =>
    ipcClient
      .installUpdate()
      .then(setState, () => setState({ ...state, phase: "failed", error: "unknown" }));
  const later = () => ipcClient.dismissUpdate().then(setState, () => setState(IDLE_UPDATE_STATE));
  return (
    <div
      style={{
        width: 280,
        display: "flex",
        flexDirection: "column",
        alignItems: "flex-end",
        gap: 8,
      }}
      data-role="update-block"
    >
      {text && (
        <span
          role={failed ? "status" : undefined}
          style={{
            fontSize: 12,
            textAlign: "right",
            color: failed ? "var(--danger)" : "var(--muted)",
          }}
        >
          {text}
        </span>
      )}
      {state.phase === "downloading" && (
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={state.percent ?? undefined}
          aria-label={t("settings.general.about.update.status.title")}
          style={{
            width: "100%",
            height: 6,
            borderRadius: "var(--r-pill)",
            background: "var(--surface-strong)",
            overflow: "hidden",
          }}
        >
          <div
            style={{
              width: `${state.percent ?? 0}%`,
              height: "100%",
              background: "var(--primary)",
              transition: "width 0.2s",
            }}
          />
        </div>
      )}
      {state.phase === "available" ? (
        <div style={{ display: "flex", gap: 8, width: "100%" }}>
          <Button size="sm" variant="primary" style={{ flex: 1 }} onClick={() => void install()}>
            <Download size={14} aria-hidden="true" />
            {t("settings.general.about.update.install")}
          </Button>
          <Button size="sm" variant="secondary" style={{ flex: 1 }} onClick={() => void later()}>
            {t("settings.general.about.update.later")}
          </Button>
        </div>
      ) : (
        state.phase !== "downloading" && (
          <Button
            size="sm"
            variant="secondary"
            style={{ width: "100%" }}
            disabled={state.phase === "checking"}
            onClick={check}
          >
            <RefreshCw size={14} aria-hidden="true" />
            {t("settings.general.about.update.check")}
          </Button>
        )
      )}
    </div>
  );
}

export function AboutSection({
  updateCheckEnabled,
  onChangeUpdateCheck,
}: {
  updateCheckEnabled: boolean;
  onChangeUpdateCheck: (v: boolean) => void;
}) {
  const { t } = useTranslation();
  const [appInfo, setAppInfo] = useState<{ name: string; version: string } | null>(null);
  const [links, setLinks] = useState<{ changelogUrl?: string; kofiUrl?: string }>({});
  const [supported, setSupported] = useState(false);
  const [updateState, setUpdateState] = useState<UpdateState>(IDLE_UPDATE_STATE);
  const eventSeen = useRef(false);

  useEffect(() => {
    let live = true;
    const keep =
      <T,>(apply: (v: T) => void) =>
      (v: T) => {
        if (live) apply(v);
      };
    ipcClient.getAppInfo().then(keep(setAppInfo), () => {});
    ipcClient.getExternalLinks().then(keep(setLinks), () => {});
    ipcClient.isUpdateSupported().then(keep(setSupported), () => {});
    ipcClient.getUpdateState().then(
      keep((s: UpdateState) => {
        if (!eventSeen.current) setUpdateState(s);
      }),
      () => {},
    );
    const stop = onUpdateStateChanged((s) => {
      eventSeen.current = true;
      if (live) setUpdateState(s);
    });
    return () => {
      live = false;
      unlistenLater(stop);
    };
  }, []);

  const open = (url: string, errorKey: TranslationKey) =>
    opener.openUrl(url).catch((reason) => showToast(failureText(reason, t, errorKey), "error"));
  const busy = updateState.phase === "checking" || updateState.phase === "downloading";
  return (
    <SettingsSection
      title={t("settings.general.about.title")}
      sub={t("settings.general.about.sub")}
    >
      <SettingsRow
        title={t("settings.general.about.version.title")}
        desc={t("settings.general.about.version.desc")}
      >
        <div
          style={{
            ...controlStyle,
            fontFamily: "var(--font-mono)",
            textAlign: "center",
            minHeight: 36,
          }}
          data-role="version"
        >
          {appInfo ? `${appInfo.name} ${appInfo.version}` : ""}
        </div>
      </SettingsRow>
      {supported && (
        <SettingsRow
          title={t("settings.general.about.update.auto.title")}
          desc={t("settings.general.about.update.auto.desc")}
        >
          <ToggleSwitch
            checked={updateCheckEnabled}
            setting="update_check_enabled"
            disabled={busy}
            label={t("settings.general.about.update.auto.label")}
            onChange={onChangeUpdateCheck}
          />
        </SettingsRow>
      )}
      {supported && updateCheckEnabled && (
        <SettingsRow
          title={t("settings.general.about.update.status.title")}
          desc={t("settings.general.about.update.status.desc")}
        >
          <UpdateBlock state={updateState} setState={setUpdateState} />
        </SettingsRow>
      )}
      {links.changelogUrl && (
        <SettingsRow
          title={t("settings.general.about.changelog.title")}
          desc={t("settings.general.about.changelog.desc")}
        >
          <Button
            size="sm"
            variant="secondary"
            style={{ width: 280 }}
            onClick={() => void open(links.changelogUrl!, "settings.general.about.changelog.error")}
          >
            <ExternalLink size={14} aria-hidden="true" />
            {t("settings.general.about.changelog.btn")}
          </Button>
        </SettingsRow>
      )}
      {links.kofiUrl && (
        <SettingsRow
          title={t("settings.general.about.kofi.title")}
          desc={t("settings.general.about.kofi.desc")}
        >
          <Button
            size="sm"
            variant="secondary"
            style={{ width: 280 }}
            onClick={() => void open(links.kofiUrl!, "settings.general.about.kofi.error")}
          >
            <Heart size={14} aria-hidden="true" />
            {t("settings.general.about.kofi.btn")}
          </Button>
        </SettingsRow>
      )}
    </SettingsSection>
  );
}
