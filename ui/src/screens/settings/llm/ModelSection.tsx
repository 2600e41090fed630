// The model in use with the state of a running download, then the catalogue cards.
import { useTranslation } from "react-i18next";
import { Button } from "../../../components/Button";
import type { DownloadProgress } from "../../../lib/types";
import { askConfirm } from "../../../state/toastStore";
import { SettingsRow, SettingsSection } from "../SettingsSection";
import { DownloadErrorLine, DownloadProgressLine } from "./DownloadProgressLine";
import { ModelCard } from "./ModelCard";
import {
  MODEL_CATALOG,
  cardActionKey,
  isActivePhase,
  modelCardState,
  ramFit,
} from "./modelCatalog";

export interface ModelActions {
  onDownload: (id: string) => void;
  onCancel: () => void;
  onUse: (id: string) => void;
  onDelete: (id: string) => void;
}

interface ModelProps extends ModelActions {
  currentModel: string;
  progress: DownloadProgress | null;
  etaSec: number | null;
  installedIds: string[];
  totalRamGb: number | null;
  pullingTag: string | null;
}

export function ModelSection(props: ModelProps) {
  const { t } = useTranslation();
  const busy = isActivePhase(props.progress);
  const failed = props.progress?.phase === "error";
  return (
    <>
      <SettingsSection
        title={t("settings.llm.modelSection.title")}
        sub={t("settings.llm.modelSection.sub")}
      >
        <div>
          <SettingsRow
            title={t("settings.llm.modelSection.title")}
            desc={<span className="km-current-model">{props.currentModel}</span>}
          >
            {(busy || failed) && (
              <span
                className="km-model-status"
                style={{
                  display: "inline-flex",
                  gap: 6,
                  fontSize: 12,
                  color: busy ? "var(--warning)" : "var(--error)",
                }}
              >
                <span aria-hidden="true">●</span>
                <span style={{ fontWeight: 600 }}>
                  {t(busy ? "settings.llm.status.busy" : "settings.llm.status.error")}
                </span>
              </span>
            )}
          </SettingsRow>
          {failed && (
            <div style={{ padding: "0 0 8px" }}>
              <DownloadErrorLine progress={props.progress} />
            </div>
          )}
          {busy && (
            <div style={{ display: "flex", flexDirection: "column", gap: 6, padding: "4px 0 8px" }}>
              <div
                style={{
                  height: 6,
                  background: "var(--surface-card)",
                  borderRadius: "var(--r-sm)",
                  overflow: "hidden",
                }}
              >
                <div
                  className="km-model-progress"
                  role="progressbar"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={props.progress?.percent ?? 0}
                  style={{
                    height: "100%",
                    width: `${props.progress?.percent ?? 0}%`,
                    background: "var(--warning)",
                  }}
                />
              </div>
              <DownloadProgressLine progress={props.progress} etaSec={props.etaSec} />
            </div>
          )}
        </div>
      </SettingsSection>
      <ModelCatalog {...props} busy={busy} disabledManage={false} />
    </>
  );
}

export function ModelCatalog(props: ModelProps & { busy: boolean; disabledManage: boolean }) {
  const { t } = useTranslation();
  const { busy, disabledManage, progress } = props;
  return (
    <SettingsSection
      title={t("settings.llm.catalog.sectionTitle")}
      sub={t("settings.llm.catalog.sectionSub")}
    >
      <div
        style={{
          display: "grid",
          gridTemplateColumns: "repeat(auto-fill, minmax(220px, 1fr))",
          gap: 12,
          padding: "12px 0",
        }}
      >
        {MODEL_CATALOG.map((model) => {
          const state = modelCardState(
            model.id,
            props.installedIds,
            props.currentModel,
            progress,
            props.pullingTag,
          );
          const percent = progress?.percent ?? 0;
          const label =
            state === "notInstalled"
              ? t("settings.llm.cardState.download")
              : state === "downloading"
                ? t(
                    progress?.phase === "verifying"
                      ? "settings.llm.cardState.verifying"
                      : "settings.llm.cardState.downloading",
                    { percent },
                  )
                : state === "installed"
                  ? t("settings.llm.cardState.use")
                  : t("settings.llm.cardState.inUse");
          const click =
            state === "notInstalled"
              ? () => props.onDownload(model.id)
              : state === "downloading"
                ? props.onCancel
                : state === "installed"
                  ? () => props.onUse(model.id)
                  : undefined;
          const disabled =
            state === "notInstalled"
              ? busy || disabledManage
              : state === "installed"
                ? busy
                : state === "inUse";
          const canDelete = state === "installed" || state === "inUse";
          const askDelete = async () => {
            const ok = await askConfirm({
              title: t("settings.llm.installed.deleteConfirmTitle"),
              message: t("settings.llm.installed.deleteConfirm", { name: model.id }),
              tone: "warning",
            });
            if (ok) props.onDelete(model.id);
          };
          return (
            <ModelCard
              key={model.id}
              model={model}
              fit={ramFit(props.totalRamGb, model.recommendedRamGb)}
              gap={8}
              padding={14}
            >
              <div style={{ display: "flex", gap: 8, flexWrap: "wrap", marginTop: "auto" }}>
                <Button
                  size="sm"
                  variant={state === "inUse" ? "secondary" : "primary"}
                  aria-label={`${t(`settings.llm.cardState.${cardActionKey[state]}`)} ${model.displayName} (${model.id})`}
                  data-state={state}
                  disabled={disabled}
                  onClick={click}
                >
                  {label}
                </Button>
                {canDelete && (
                  <Button
                    size="sm"
                    variant="danger"
                    aria-label={`${t("settings.llm.installed.delete")} ${model.id}`}
                    disabled={state === "inUse" || busy || disabledManage}
                    onClick={askDelete}
                  >
                    {t("settings.llm.installed.delete")}
                  </Button>
                )}
              </div>
              {state === "downloading" && (
                <DownloadProgressLine progress={progress} etaSec={props.etaSec} />
              )}
            </ModelCard>
          );
        })}
      </div>
    </SettingsSection>
  );
}
