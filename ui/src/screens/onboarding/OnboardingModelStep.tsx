// The tour's model step: pick a local model; one not yet installed is downloaded and, once complete,
// becomes the model in use. While its download runs the tour is busy.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { failureMessage } from "../../lib/errors";
import { ipcClient } from "../../lib/ipcClient";
import type { DownloadProgress } from "../../lib/types";
import { showToast } from "../../state/toastStore";
import { DownloadErrorLine, DownloadProgressLine } from "../settings/llm/DownloadProgressLine";
import { ModelCard, pillStyle } from "../settings/llm/ModelCard";
import { MODEL_CATALOG, cardActionKey, modelCardState, ramFit } from "../settings/llm/modelCatalog";
import { useModelFacts } from "../settings/llm/useModelFacts";
import { recommendModel } from "./recommendModel";

export function OnboardingModelStep({ onBusyChange }: { onBusyChange: (busy: boolean) => void }) {
  const { t } = useTranslation();
  const [pullingId, setPullingId] = useState<string | null>(null);
  // The model whose download this step started and that failed; its card says why.
  const [failedId, setFailedId] = useState<string | null>(null);
  const [currentModel, setCurrentModel] = useState("");
  const pendingId = useRef<string | null>(null);
  const live = useRef(true);

  const chooseModel = (id: string) =>
    ipcClient.updateSettings({ llm_model: id }).then(
      (s) => live.current && setCurrentModel(s.llm_model),
      (reason) => showToast(failureMessage(reason), "error"),
    );

  const onProgress = (p: DownloadProgress) => {
    if (p.phase === "complete" && pendingId.current !== null) {
      const id = pendingId.current;
      pendingId.current = null;
      void chooseModel(id);
      setPullingId(null);
    }
    if (p.phase === "error" || p.phase === "cancelled") {
      setFailedId(p.phase === "error" ? pendingId.current : null);
      pendingId.current = null;
      setPullingId(null);
    }
  };
  const { installedIds, totalRamGb, progress, etaSec } = useModelFacts(onProgress);

  useEffect(() => {
    live.current = true;
    ipcClient.getSettings().then(
      (s) => live.current && setCurrentModel(s.llm_model),
      () => {},
    );
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => onBusyChange(pullingId !== null), [pullingId, onBusyChange]);

  const select = (id: string) => {
    if (pullingId !== null) return;
    if (installedIds.includes(id)) {
      void chooseModel(id);
      return;
    }
    pendingId.current = id;
    setPullingId(id);
    setFailedId(null);
    ipcClient.llmDownloadModel(id).catch((reason) => {
      pendingId.current = null;
      if (live.current) setPullingId(null);
      showToast(failureMessage(reason), "error");
    });
  };

  const recommended = recommendModel(totalRamGb, MODEL_CATALOG);
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 10 }}>
      {MODEL_CATALOG.map((model) => {
        const state = modelCardState(model.id, installedIds, currentModel, progress, pullingId);
        const label =
          state === "downloading"
            ? t("settings.llm.cardState.downloading", { percent: progress?.percent ?? 0 })
            : t(`settings.llm.cardState.${cardActionKey[state]}`);
        return (
          <ModelCard
            key={model.id}
            model={model}
            fit={ramFit(totalRamGb, model.recommendedRamGb)}
            gap={6}
            padding={12}
            tag={
              model.id === recommended && (
                <span
                  className="km-model-card__recommended"
                  style={{ ...pillStyle, color: "var(--on-primary)", background: "var(--primary)" }}
                >
                  {t("onboarding.llm.recommended")}
                </span>
              )
            }
          >
            <div style={{ marginTop: "auto" }}>
              <Button
                size="sm"
                variant={state === "inUse" ? "secondary" : "primary"}
                disabled={state === "inUse"}
                data-state={state}
                aria-label={`${label} ${model.displayName} (${model.id})`}
                onClick={() =>
                  state === "downloading"
                    ? void ipcClient.llmCancelDownload().catch(() => {})
                    : select(model.id)
                }
              >
                {label}
              </Button>
            </div>
            {state === "downloading" && (
              <DownloadProgressLine progress={progress} etaSec={etaSec} />
            )}
            {model.id === failedId && state !== "downloading" && (
              <DownloadErrorLine progress={progress} />
            )}
          </ModelCard>
        );
      })}
    </div>
  );
}
