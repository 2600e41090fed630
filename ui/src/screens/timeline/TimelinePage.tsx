import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { X } from "lucide-react";
import { Button } from "../../components/Button";
import { Spinner } from "../../components/Spinner";
import { convertFileSrc } from "../../host";
import { addDays, dayStartEpoch, DEFAULT_START_OF_DAY, rangeLabel } from "../../lib/dates";
import type { TranslationKey } from "../../i18n";
import { errorText, parseCommandError, type CommandError } from "../../lib/errors";
import { onTimerChanged, unlistenLater } from "../../lib/events";
import { ipcClient } from "../../lib/ipcClient";
import type { ScreenshotItem, TimelineItem, TimerSession } from "../../lib/types";
import { useDateNav } from "../../state/dateNav";
import { useTodayDataRefresh } from "../../state/todayDataRefresh";
import { dropValueAtOnce, useKeptState, useLastingState } from "../../state/viewState";
import { isFlag, isString, oneOf, orNull, shaped } from "../../state/keptShape";
import { ActivityStrip } from "./ActivityStrip";
import { AssignCategoryDialog } from "./AssignCategoryDialog";
import { fieldStyle } from "./EditorFrame";
import { NoteEditor } from "./NoteEditor";
import { ScreenshotViewer } from "./ScreenshotViewer";
import {
  appOptions,
  buildEntries,
  categoryOptions,
  composeNoteText,
  ENTRY_KINDS,
  extractTags,
  filterChoices,
  filterEntries,
  isKindList,
  isNoteDraft,
  isTimerEditOrNone,
  screenshotGroup,
  toggledKinds,
  visibleItems,
  type EntryKind,
  type NoteEdit,
  type TimelineEntry,
  type TimerEdit,
} from "./timelineLogic";
import { useKeptEditCheck, type KeptEditCheck } from "./keptEditCheck";
import { AfkRow, EventRow, NoteRow, ROW_HEIGHT, ShotRow, TimerRow } from "./TimelineRows";
import { excludeApp, assignAppToCategory } from "./ruleActions";
import { takeKeptTimerText, TimerSessionEditor, type TimerPatch } from "./TimerSessionEditor";
import { VirtualList } from "./VirtualList";

// A failure as shown: the parsed error and the text of what failed (a load or an action).
interface Failure {
  error: CommandError;
  key: TranslationKey;
}

const failure = (key: TranslationKey, reason: unknown): Failure => ({
  error: parseCommandError(reason),
  key,
});

const isAssignTargetOrNone = orNull(shaped<{ app: string }>({ app: isString }));

// Why a kept edit did not come back, and whether what was typed went to "Add note", on a date.
interface GoneEdit {
  key: "timeline.noteGone" | "timeline.timerGone";
  moved: boolean;
  date: string;
}

const isGoneEditOrNone = orNull(
  shaped<GoneEdit>({
    key: oneOf("timeline.noteGone", "timeline.timerGone"),
    moved: isFlag,
    date: isString,
  }),
);
// The draft and the notice last until the user is done with them: added, cleared or dismissed.
const isTyped = (text: string) => text !== "";
const NOTE_TEXT_KEY = "timeline.noteText";
const isShown = (notice: GoneEdit | null) => notice !== null;

// What a kept editor that is not shown yet says: why its record could not be looked up.
function uncheckedNotice(check: KeptEditCheck, key: TranslationKey): Failure | null {
  return check.state === "unreadable" ? { error: check.error, key } : null;
}

export function TimelinePage() {
  const { t } = useTranslation();
  const { date, latestDate, isToday, startOfDay } = useDateNav();
  const [items, setItems] = useState<TimelineItem[]>([]);
  const [afk, setAfk] = useState<{ start: number; end: number }[]>([]);
  const [minEventDuration, setMinEventDuration] = useState(0);
  const [shots, setShots] = useState<ScreenshotItem[]>([]);
  // The date the shown items were read for (none before the first answer).
  const [itemsDate, setItemsDate] = useState<string | null>(null);
  const [timers, setTimers] = useState<TimerSession[]>([]);
  // The date the shown sessions were read for: until the new date's answer replaces them, the
  // previous date's sessions keep being cut to their own day, not to the new one.
  const [timersDate, setTimersDate] = useState<string | null>(null);
  const [error, setError] = useState<Failure | null>(null);
  const [loading, setLoading] = useState(true);
  // What the user typed, chose and opened survives the page being loaded again; the "Add note"
  // draft also outlives the screen.
  const [noteText, setNoteText] = useLastingState(NOTE_TEXT_KEY, "", isString, isTyped);
  const [kindList, setKindList] = useKeptState("timeline.kinds", ENTRY_KINDS, isKindList);
  const kinds = useMemo<ReadonlySet<EntryKind>>(() => new Set(kindList), [kindList]);
  const [appFilter, setAppFilter] = useKeptState("timeline.appFilter", "", isString);
  const [categoryFilter, setCategoryFilter] = useKeptState("timeline.categoryFilter", "", isString);
  const [viewer, setViewer] = useState<{ shot: ScreenshotItem; index: number } | null>(null);
  const [editingTimer, setEditingTimer] = useKeptState<TimerEdit | null>(
    "timeline.editingTimer",
    null,
    isTimerEditOrNone,
  );
  const [editingNote, setEditingNote] = useKeptState<NoteEdit | null>(
    "timeline.editingNote",
    null,
    isNoteDraft,
  );
  const [assignTarget, setAssignTarget] = useKeptState<{ app: string } | null>(
    "timeline.assignTarget",
    null,
    isAssignTargetOrNone,
  );
  // Why a kept edit did not come back: its record was deleted meanwhile.
  const [goneEdit, setGoneEdit] = useLastingState(
    "timeline.deletedNotice",
    null,
    isGoneEditOrNone,
    isShown,
  );
  // The failure of the open editor's save, shown in that editor; any editor opening or closing
  // clears it (only one is open at a time).
  const [editorError, setEditorError] = useState<Failure | null>(null);
  const timelineSeq = useRef(0);
  const shotsSeq = useRef(0);
  const timersSeq = useRef(0);
  // An answer is kept only when it is its source's latest and its date is still the chosen one
  // (the date may have moved before this screen rendered with it, as when the settings arrive).
  const isLatest = useCallback(
    (counter: { current: number }, seq: number, asked: string) =>
      seq === counter.current && asked === latestDate(),
    [latestDate],
  );

  const fail = useCallback(
    (key: TranslationKey, reason: unknown) => setError(failure(key, reason)),
    [],
  );
  const failInEditor = (key: TranslationKey, reason: unknown) =>
    setEditorError(failure(key, reason));
  const editorErrorText = editorError && errorText(editorError.error, t, editorError.key);
  const noteEditorOpen = editingNote !== null;
  useEffect(() => setEditorError(null), [editingTimer, noteEditorOpen, assignTarget]);

  const loadTimeline = useCallback(async () => {
    const seq = ++timelineSeq.current;
    const asked = latestDate();
    try {
      const answer = await ipcClient.getTimeline(asked);
      if (!isLatest(timelineSeq, seq, asked)) return;
      setItems(answer.items);
      setItemsDate(asked);
      setAfk(answer.afk ?? []);
      setMinEventDuration(answer.min_event_duration ?? 0);
    } catch (reason) {
      if (isLatest(timelineSeq, seq, asked)) fail("timeline.errorFetch", reason);
    } finally {
      if (isLatest(timelineSeq, seq, asked)) setLoading(false);
    }
  }, [fail, latestDate, isLatest]);

  const loadShots = useCallback(async () => {
    const seq = ++shotsSeq.current;
    const asked = latestDate();
    try {
      const answer = await ipcClient.getScreenshots(asked);
      if (isLatest(shotsSeq, seq, asked))
        setShots(answer.map((s) => ({ ...s, src: convertFileSrc(s.src) })));
    } catch (reason) {
      console.error("スクリーンショット取得に失敗:", reason);
    }
  }, [latestDate, isLatest]);

  const loadTimers = useCallback(async () => {
    const seq = ++timersSeq.current;
    const asked = latestDate();
    try {
      const answer = await ipcClient.listTimerSessions(asked);
      if (isLatest(timersSeq, seq, asked)) {
        setTimers(answer);
        setTimersDate(asked);
      }
    } catch (reason) {
      console.error("タイマーセッション取得に失敗:", reason);
    }
  }, [latestDate, isLatest]);

  useEffect(() => {
    setError(null);
    setLoading(true);
    void loadTimeline();
    void loadShots();
    void loadTimers();
  }, [date, loadTimeline, loadShots, loadTimers]);

  useEffect(() => {
    const stop = onTimerChanged(() => void loadTimers());
    return () => unlistenLater(stop);
  }, [date, loadTimers]);

  useTodayDataRefresh({ isToday, onActivityChange: loadTimeline, onScreenshotsChange: loadShots });

  const moveToNewNote = (typed: string, key: GoneEdit["key"]) => {
    if (typed) setNoteText((current) => (current.trim() ? `${current.trimEnd()} ${typed}` : typed));
    setGoneEdit({ key, moved: typed !== "", date });
  };

  // A kept edit is looked up on its own day; when its record was deleted meanwhile it closes and
  // what was typed goes to "Add note".
  const noteCheck = useKeptEditCheck(
    editingNote,
    async (note) =>
      (await ipcClient.getTimeline(note.date)).items.some(
        (item) => item.kind === "note" && item.id === note.id,
      ),
    (note) => {
      setEditingNote(null);
      moveToNewNote(note.text.trim(), "timeline.noteGone");
    },
    items,
  );
  const timerCheck = useKeptEditCheck(
    editingTimer,
    async ({ session, date: day }) =>
      (await ipcClient.listTimerSessions(day)).some((listed) => listed.id === session.id),
    ({ session }) => {
      setEditingTimer(null);
      moveToNewNote(takeKeptTimerText(session), "timeline.timerGone");
    },
    timers,
  );
  const unchecked =
    uncheckedNotice(noteCheck, "timeline.noteUnchecked") ??
    uncheckedNotice(timerCheck, "timeline.timerUnchecked");
  // One editor at a time: while a kept one waits for its check, no other opens.
  const editorsFree = noteCheck.state === "checked" && timerCheck.state === "checked";
  // The day an editor is for, named in its title when the screen shows another one.
  const otherDay = (day: string) => (day === date ? null : rangeLabel("day", day, day, false, t));

  const sod = startOfDay || DEFAULT_START_OF_DAY;
  const timersDay = timersDate ?? date;
  const dayStart = dayStartEpoch(timersDay, sod) ?? -Infinity;
  const dayEnd = dayStartEpoch(addDays(timersDay, 1), sod) ?? Infinity;
  const visible = useMemo(() => visibleItems(items, minEventDuration), [items, minEventDuration]);
  const entries = useMemo(
    () =>
      filterEntries(buildEntries(visible, shots, timers, afk), kinds, appFilter, categoryFilter),
    [visible, shots, timers, afk, kinds, appFilter, categoryFilter],
  );
  const apps = useMemo(() => filterChoices(appOptions(items), appFilter), [items, appFilter]);
  const categories = useMemo(
    () => filterChoices(categoryOptions(items), categoryFilter),
    [items, categoryFilter],
  );

  const addNote = async () => {
    const text = noteText.trim();
    if (!text) return;
    const { body, tags } = extractTags(text);
    if (!body) return;
    try {
      await ipcClient.addNote(body, tags, date);
      setNoteText("");
      dropValueAtOnce(NOTE_TEXT_KEY);
      setGoneEdit(null);
      await loadTimeline();
    } catch (reason) {
      fail("timeline.saveError", reason);
    }
  };

  const saveNote = async () => {
    if (!editingNote) return;
    const { body, tags } = extractTags(editingNote.text.trim());
    if (!body) return;
    try {
      await ipcClient.updateNote(editingNote.id, body, tags);
    } catch (reason) {
      failInEditor("timeline.saveError", reason);
      return;
    }
    setEditingNote(null);
    await loadTimeline();
  };

  const deleteNote = async (id: number) => {
    try {
      await ipcClient.deleteNote(id);
      await loadTimeline();
    } catch (reason) {
      fail("timeline.deleteError", reason);
    }
  };

  const saveTimer = async (patch: TimerPatch) => {
    if (!editingTimer) return;
    try {
      await ipcClient.updateTimerSession(editingTimer.session.id, patch);
    } catch (reason) {
      failInEditor("timeline.saveError", reason);
      return;
    }
    setEditingTimer(null);
    await loadTimers();
  };

  const deleteTimer = async (id: number) => {
    try {
      await ipcClient.deleteTimerSession(id);
      await loadTimers();
    } catch (reason) {
      fail("timeline.deleteError", reason);
    }
  };

  const applyAssign = async (path: readonly string[]) => {
    if (!assignTarget) return;
    try {
      await assignAppToCategory(assignTarget.app, path, t);
    } catch (reason) {
      failInEditor("timeline.assignError", reason);
      return;
    }
    setAssignTarget(null);
    await loadTimeline();
  };

  const openShot = (shot: ScreenshotItem) => {
    const index = screenshotGroup(shot, shots).findIndex((s) => s.id === shot.id);
    setViewer({ shot, index: Math.max(0, index) });
  };

  const toggleKind = (kind: EntryKind) => setKindList((k) => toggledKinds(k, kind));

  const renderEntry = (e: TimelineEntry) => {
    switch (e.kind) {
      case "item":
        return e.item.kind === "note" ? (
          <NoteRow
            key={`n${e.item.id}-${e.index}`}
            item={e.item}
            onEdit={
              editorsFree
                ? () =>
                    setEditingNote({
                      id: e.item.id as number,
                      text: composeNoteText(e.item.body ?? "", e.item.tags),
                      date: itemsDate ?? date,
                    })
                : undefined
            }
            onDelete={() => void deleteNote(e.item.id as number)}
          />
        ) : (
          <EventRow
            key={`e${e.index}`}
            item={e.item}
            onAssign={editorsFree ? () => setAssignTarget({ app: e.item.app ?? "" }) : undefined}
            onExclude={() =>
              void excludeApp(e.item.app ?? "", t).catch((reason) =>
                fail("timeline.excludeError", reason),
              )
            }
          />
        );
      case "shot":
        return (
          <ShotRow key={`s${e.shot.id}`} shot={e.shot} t0={e.t} onOpen={() => openShot(e.shot)} />
        );
      case "timer":
        return (
          <TimerRow
            key={`t${e.session.id}`}
            session={e.session}
            dayStart={dayStart}
            dayEnd={dayEnd}
            onEdit={
              editorsFree
                ? () => setEditingTimer({ session: e.session, date: timersDay })
                : undefined
            }
            onDelete={() => void deleteTimer(e.session.id)}
          />
        );
      case "afk":
        return <AfkRow key={`a${e.index}`} afk={e.afk} />;
    }
  };

  const nothing =
    !loading && !error && !visible.length && !shots.length && !timers.length && !afk.length;
  const group = viewer ? screenshotGroup(viewer.shot, shots) : [];
  return (
    <div>
      <ActivityStrip items={visible} afk={afk} />
      <div style={{ display: "flex", gap: 8, marginBottom: 16 }}>
        <input
          className="km-input"
          value={noteText}
          placeholder={t("timeline.noteAddPlaceholder")}
          onChange={(e) => {
            setNoteText(e.target.value);
            // The text the notice points to is gone with the field's.
            if (!e.target.value && goneEdit?.moved) setGoneEdit(null);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void addNote();
            }
          }}
          data-field="add-note"
          style={{
            flex: 1,
            padding: 8,
            borderRadius: "var(--r-md)",
            border: "1px solid var(--hairline)",
          }}
        />
        <Button size="sm" variant="secondary" onClick={() => void addNote()} data-action="add-note">
          {t("common.add")}
        </Button>
      </div>
      <div
        style={{
          display: "flex",
          flexWrap: "wrap",
          alignItems: "center",
          gap: 8,
          marginBottom: 16,
        }}
      >
        <select
          className="km-input"
          aria-label={t("timeline.filterApp")}
          value={appFilter}
          onChange={(e) => setAppFilter(e.target.value)}
          style={fieldStyle}
          data-filter="app"
        >
          <option value="">{t("timeline.filterAll")}</option>
          {apps.map((a) => (
            <option key={a} value={a}>
              {a}
            </option>
          ))}
        </select>
        <select
          className="km-input"
          aria-label={t("timeline.filterCategory")}
          value={categoryFilter}
          onChange={(e) => setCategoryFilter(e.target.value)}
          style={fieldStyle}
          data-filter="category"
        >
          <option value="">{t("timeline.filterAll")}</option>
          {categories.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        {ENTRY_KINDS.map((kind) => {
          const on = kinds.has(kind);
          return (
            <Button
              key={kind}
              size="sm"
              variant={on ? "secondary" : "ghost"}
              aria-pressed={on}
              onClick={() => toggleKind(kind)}
              data-kind-toggle={kind}
            >
              {t(`timeline.kind.${kind}`)}
            </Button>
          );
        })}
      </div>
      {goneEdit && goneEdit.date === date && (
        <div
          style={{ display: "flex", alignItems: "flex-start", gap: 8, marginBottom: 12 }}
          data-role="notice"
        >
          <div role="status" style={{ flex: 1, color: "var(--muted)" }}>
            <div>{t(goneEdit.key)}</div>
            {goneEdit.moved && <div>{t("timeline.typedMovedToNote")}</div>}
          </div>
          <Button
            size="sm"
            variant="ghost"
            iconOnly
            aria-label={t("common.close")}
            onClick={() => setGoneEdit(null)}
          >
            <X size={14} aria-hidden="true" />
          </Button>
        </div>
      )}
      {unchecked && (
        <div role="status" style={{ color: "var(--muted)", marginBottom: 12 }} data-role="notice">
          <div>{t(unchecked.key)}</div>
          <div>{errorText(unchecked.error, t, "timeline.errorFetch")}</div>
        </div>
      )}
      {error && (
        <div style={{ color: "var(--error)", marginBottom: 12 }} data-role="error">
          {errorText(error.error, t, error.key)}
        </div>
      )}
      {loading && <Spinner style={{ marginTop: 8, marginBottom: 16 }} />}
      {nothing && <div style={{ color: "var(--muted)" }}>{t("timeline.empty")}</div>}
      <VirtualList items={entries} rowHeight={ROW_HEIGHT} render={renderEntry} />
      {viewer && (
        <ScreenshotViewer
          shot={viewer.shot}
          group={group}
          groupIndex={viewer.index}
          onPrev={() => setViewer((v) => v && { ...v, index: Math.max(0, v.index - 1) })}
          onNext={() =>
            setViewer((v) => v && { ...v, index: Math.min(group.length - 1, v.index + 1) })
          }
          onClose={() => setViewer(null)}
        />
      )}
      {editingTimer && timerCheck.state === "checked" && (
        <TimerSessionEditor
          session={editingTimer.session}
          day={otherDay(editingTimer.date)}
          error={editorErrorText}
          onSave={(p) => void saveTimer(p)}
          onCancel={() => setEditingTimer(null)}
        />
      )}
      {editingNote && noteCheck.state === "checked" && (
        <NoteEditor
          text={editingNote.text}
          day={otherDay(editingNote.date)}
          error={editorErrorText}
          onChange={(text) => setEditingNote((n) => n && { ...n, text })}
          onSave={() => void saveNote()}
          onCancel={() => setEditingNote(null)}
        />
      )}
      {assignTarget && (
        <AssignCategoryDialog
          app={assignTarget.app}
          error={editorErrorText}
          onApply={(p) => void applyAssign(p)}
          onCancel={() => setAssignTarget(null)}
        />
      )}
    </div>
  );
}
