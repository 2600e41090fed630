// The report tab: the model in use and the catalogue, the automatic report time, and the report
// content editor with its live prompt preview.
import { useCallback, useEffect, useRef, useState, type DragEvent } from "react";
import { useTranslation } from "react-i18next";
import { currentWindow } from "../../host";
import { failureText } from "../../lib/errors";
import i18n from "../../i18n";
import { unlistenLater } from "../../lib/events";
import { ipcClient } from "../../lib/ipcClient";
import type { PromptBlock, ReportConfig, Settings } from "../../lib/types";
import { SettingsLoader } from "../../state/SettingsLoader";
import { reloadSettings, saveSettings } from "../../state/settingsStore";
import { askConfirm } from "../../state/toastStore";
import { useKeptState } from "../../state/viewState";
import { isString } from "../../state/keptShape";
import { useFollowStored } from "./useSettingValue";
import { ModelSection } from "./llm/ModelSection";
import { ReportContentEditor, type DropPlacement } from "./llm/ReportContentEditor";
import {
  MAX_SECTIONS,
  defaultReportConfig,
  dropDestination,
  moveBy,
  moveTo,
  newSectionTitle,
  isReportConfig,
  savable,
} from "./llm/reportConfigEdit";
import { ScheduleRow } from "./llm/ScheduleRow";
import { useModelFacts } from "./llm/useModelFacts";

const PREVIEW_DELAY_MS = 400;
const DEFAULT_SCHEDULE = "18:00";

export function ReportSettings() {
  return <SettingsLoader>{(settings) => <ReportSettingsTab initial={settings} />}</SettingsLoader>;
}

const freshIds = (n: number) => Array.from({ length: n }, (_, i) => i);
const unsaved = (config: ReportConfig) => !savable(config);

function ReportSettingsTab({ initial }: { initial: Settings }) {
  const { t } = useTranslation();
  const [currentModel, setCurrentModel] = useState(initial.llm_model);
  // The model chosen elsewhere (the tour) is the one shown in use.
  useFollowStored(initial, "llm_model", setCurrentModel);
  const [pullingTag, setPullingTag] = useState<string | null>(null);
  const { installedIds, totalRamGb, progress, etaSec, refreshInstalled } = useModelFacts();
  const [schedEnabled, setSchedEnabled] = useState<boolean | null>(null);
  // A time chosen while the report is off is sent only when it is switched on.
  const [schedTime, setSchedTime] = useKeptState(
    "settings.report.scheduleTime",
    DEFAULT_SCHEDULE,
    isString,
  );

  // Only a configuration that could not be saved yet (a blank title) is kept for the page that
  // comes next; a saved one is read back from the settings as the back end stored it.
  const [config, setConfig] = useKeptState<ReportConfig>(
    "settings.report.unsavedConfig",
    initial.report_config,
    isReportConfig,
    unsaved,
  );
  const [sectionIds, setSectionIds] = useState(() => freshIds(config.sections.length));
  const nextId = useRef(config.sections.length);
  const [previewBlocks, setPreviewBlocks] = useState<PromptBlock[]>([]);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [draggingIndex, setDraggingIndex] = useState<number | null>(null);
  const [dropPlacement, setDropPlacement] = useState<DropPlacement | null>(null);
  const dragged = useRef<number | null>(null);
  const previewTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = useRef(true);

  const schedulePreview = useCallback((next: ReportConfig) => {
    if (previewTimer.current) clearTimeout(previewTimer.current);
    previewTimer.current = setTimeout(() => {
      previewTimer.current = null;
      ipcClient.previewReportSystemPrompt(next, i18n.language).then(
        (blocks) => live.current && setPreviewBlocks(blocks),
        () => {},
      );
    }, PREVIEW_DELAY_MS);
  }, []);

  // The tab keeps its own copy: later settings from the cache (after each save) are not read back.
  const mountedConfig = useRef(config);
  useEffect(() => {
    live.current = true;
    schedulePreview(mountedConfig.current);
    ipcClient.getSchedule().then(
      (time) => {
        if (!live.current) return;
        setSchedEnabled(time !== null);
        if (time !== null) setSchedTime(time);
      },
      () => {},
    );
    const refresh = () => void refreshInstalled();
    const onVisible = () => document.visibilityState === "visible" && refresh();
    document.addEventListener("visibilitychange", onVisible);
    const stopFocus = currentWindow.onFocusChanged((e) => e.payload && refresh());
    return () => {
      live.current = false;
      if (previewTimer.current) clearTimeout(previewTimer.current);
      document.removeEventListener("visibilitychange", onVisible);
      unlistenLater(stopFocus);
    };
  }, [refreshInstalled, schedulePreview, setSchedTime]);

  // Replaces the shown configuration and gives its sections new identities.
  const replaceConfig = (next: ReportConfig) => {
    setConfig(next);
    setSectionIds(freshIds(next.sections.length));
    nextId.current = next.sections.length;
  };

  const applyConfig = (next: ReportConfig, ids?: number[]) => {
    setConfig(next);
    if (ids) setSectionIds(ids);
    setSaveError(null);
    schedulePreview(next);
    if (!savable(next)) return;
    saveSettings({ report_config: next }).catch(async (reason) => {
      if (!live.current) return;
      setSaveError(failureText(reason, t, "settings.llm.saveError"));
      try {
        const stored = await reloadSettings();
        if (live.current) replaceConfig(stored.report_config);
      } catch {
        // the shown configuration stays
      }
    });
  };

  // A configuration stored elsewhere replaces the shown one, unless the shown one is a draft
  // that cannot be saved yet.
  useFollowStored(initial, "report_config", (stored) => {
    if (unsaved(config) || JSON.stringify(stored) === JSON.stringify(config)) return;
    replaceConfig(stored);
    schedulePreview(stored);
  });

  const withSections = (sections: ReportConfig["sections"]) => ({ ...config, sections });

  // --- models
  const onDownload = (id: string) => {
    setPullingTag(id);
    ipcClient.llmDownloadModel(id).catch(() => {});
  };
  const onUse = (id: string) => {
    saveSettings({ llm_model: id }).then(
      (s) => live.current && setCurrentModel(s.llm_model),
      () =>
        reloadSettings().then(
          (s) => live.current && setCurrentModel(s.llm_model),
          () => {},
        ),
    );
  };
  const onDelete = (id: string) => {
    ipcClient.llmDeleteModel(id).then(
      () => refreshInstalled(),
      () => {},
    );
  };

  // --- schedule
  const onToggleSchedule = (on: boolean) => {
    ipcClient.setSchedule(on ? schedTime : null).then(
      () => live.current && setSchedEnabled(on),
      () =>
        ipcClient.getSchedule().then(
          (time) => live.current && setSchedEnabled(time !== null),
          () => {},
        ),
    );
  };
  const onChangeSchedTime = (time: string) => {
    setSchedTime(time);
    if (schedEnabled !== true) return;
    ipcClient.setSchedule(time).catch(() =>
      ipcClient.getSchedule().then(
        (stored) => live.current && stored !== null && setSchedTime(stored),
        () => {},
      ),
    );
  };

  // --- sections
  const onSectionTitleChange = (i: number, title: string) => {
    const next = withSections(config.sections.map((s, j) => (j === i ? { ...s, title } : s)));
    if (title.trim() === "") setConfig(next);
    else applyConfig(next);
  };
  const onSectionDelete = (i: number) => {
    if (config.sections.length <= 1) return;
    applyConfig(
      withSections(config.sections.filter((_, j) => j !== i)),
      sectionIds.filter((_, j) => j !== i),
    );
  };
  const onSectionMove = (i: number, delta: -1 | 1) => {
    const moved = moveBy({ sections: config.sections, ids: sectionIds }, i, delta);
    if (moved.sections !== config.sections) applyConfig(withSections(moved.sections), moved.ids);
  };
  const onAddSection = (title?: string) => {
    if (config.sections.length >= MAX_SECTIONS) return;
    const id = nextId.current++;
    applyConfig(
      withSections([...config.sections, { title: title ?? newSectionTitle(), instruction: "" }]),
      [...sectionIds, id],
    );
  };
  const onResetToDefault = async () => {
    const ok = await askConfirm({
      title: t("settings.llm.resetConfirmTitle"),
      message: t("settings.llm.resetConfirm"),
      tone: "warning",
    });
    if (!ok || !live.current) return;
    const fresh = defaultReportConfig();
    nextId.current = fresh.sections.length;
    applyConfig(fresh, freshIds(fresh.sections.length));
  };

  // --- dragging
  const endDrag = () => {
    dragged.current = null;
    setDraggingIndex(null);
    setDropPlacement(null);
  };
  const onDragStart = (i: number, e: DragEvent) => {
    dragged.current = i;
    setDraggingIndex(i);
    e.dataTransfer.effectAllowed = "move";
    e.dataTransfer.setData("text/plain", String(i));
    const card = (e.target as HTMLElement).closest("[data-section-card]");
    if (card) e.dataTransfer.setDragImage(card, 12, 12);
  };
  const onSectionDragOver = (i: number, e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    if (dragged.current === null) return;
    e.dataTransfer.dropEffect = "move";
    const box = e.currentTarget.getBoundingClientRect();
    const position = e.clientY < box.top + box.height / 2 ? "before" : "after";
    setDropPlacement((old) =>
      old && old.targetIndex === i && old.position === position
        ? old
        : { targetIndex: i, position },
    );
  };
  const onSectionDrop = (_: number, e: DragEvent) => {
    e.preventDefault();
    const from = dragged.current;
    const placement = dropPlacement;
    endDrag();
    if (from === null || !placement) return;
    const to = dropDestination(from, placement.targetIndex, placement.position);
    if (to === null) return;
    const moved = moveTo({ sections: config.sections, ids: sectionIds }, from, to);
    applyConfig(withSections(moved.sections), moved.ids);
  };

  return (
    <div
      style={{ display: "flex", flexDirection: "column", gap: 28 }}
      className="km-report-settings"
    >
      <ModelSection
        currentModel={currentModel}
        progress={progress}
        etaSec={etaSec}
        installedIds={installedIds}
        totalRamGb={totalRamGb}
        pullingTag={pullingTag}
        onDownload={onDownload}
        onCancel={() => void ipcClient.llmCancelDownload().catch(() => {})}
        onUse={onUse}
        onDelete={onDelete}
      />
      <ScheduleRow
        schedEnabled={schedEnabled}
        schedTime={schedTime}
        onToggleSchedule={onToggleSchedule}
        onChangeSchedTime={onChangeSchedTime}
      />
      <ReportContentEditor
        reportConfig={config}
        sectionIds={sectionIds}
        previewBlocks={previewBlocks}
        saveError={saveError}
        draggingIndex={draggingIndex}
        dropPlacement={dropPlacement}
        onPresetChange={(preset) => applyConfig({ ...config, preset })}
        onPurposeChange={(purpose) => applyConfig({ ...config, purpose })}
        onPurposeInstructionChange={(purpose_instruction) =>
          applyConfig({ ...config, purpose_instruction })
        }
        onCustomInstructionsChange={(custom_instructions) =>
          applyConfig({ ...config, custom_instructions })
        }
        onSectionTitleChange={onSectionTitleChange}
        onSectionInstructionChange={(i, instruction) =>
          applyConfig(
            withSections(config.sections.map((s, j) => (j === i ? { ...s, instruction } : s))),
          )
        }
        onSectionDelete={onSectionDelete}
        onSectionMove={onSectionMove}
        onAddSection={onAddSection}
        onResetToDefault={() => void onResetToDefault()}
        onDragStart={onDragStart}
        onDragEnd={endDrag}
        onSectionDragOver={onSectionDragOver}
        onSectionDrop={onSectionDrop}
      />
    </div>
  );
}
