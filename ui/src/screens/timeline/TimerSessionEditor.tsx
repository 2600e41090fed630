import { useTranslation } from "react-i18next";
import type { TimerSession } from "../../lib/types";
import { dropValue, keptValue, useKeptState, viewState } from "../../state/viewState";
import { isString } from "../../state/keptShape";
import { EditorActions, EditorFrame, Field, fieldStyle, titleWith } from "./EditorFrame";
import { parseLocalInputValue, toLocalInputValue } from "./timelineLogic";

export interface TimerPatch {
  tag: string;
  note: string;
  start?: number;
  end?: number;
}

// What the editor of a session keeps while the page is let go, under these keys.
const keptKey = (session: TimerSession) => `timeline.timerEditor.${session.id}`;
const keptFields = ["tag", "note", "start", "end"] as const;

// The text typed in a kept editor of the session that will not show again (its session is
// gone), its kept fields dropped: the tag and the note, as they stood.
export function takeKeptTimerText(session: TimerSession): string {
  const kept = keptKey(session);
  const tag = keptValue(viewState(), `${kept}.tag`, isString) ?? session.tag ?? "";
  const note = keptValue(viewState(), `${kept}.note`, isString) ?? session.note ?? "";
  for (const field of keptFields) dropValue(`${kept}.${field}`);
  return [tag.trim(), note.trim()].filter(Boolean).join(" ");
}

// `day` names the day the session was listed on when it is not the day the screen shows.
export function TimerSessionEditor({
  session,
  day = null,
  error = null,
  onSave,
  onCancel,
}: {
  session: TimerSession;
  day?: string | null;
  error?: string | null;
  onSave: (patch: TimerPatch) => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  // What was typed survives the page being loaded again, for this session only.
  const kept = keptKey(session);
  const [tag, setTag] = useKeptState(`${kept}.tag`, session.tag ?? "", isString);
  const [note, setNote] = useKeptState(`${kept}.note`, session.note ?? "", isString);
  const [start, setStart] = useKeptState(
    `${kept}.start`,
    () => toLocalInputValue(session.start),
    isString,
  );
  const [end, setEnd] = useKeptState(
    `${kept}.end`,
    () => (session.end === null ? "" : toLocalInputValue(session.end)),
    isString,
  );
  const save = () => {
    const patch: TimerPatch = { tag, note };
    const s = parseLocalInputValue(start);
    const e = parseLocalInputValue(end);
    if (s !== null) patch.start = s;
    if (e !== null) patch.end = e;
    onSave(patch);
  };
  const title = t("timeline.timerEditTitle");
  return (
    <EditorFrame title={titleWith(title, day)} label={title} onCancel={onCancel} error={error}>
      <Field label={t("timeline.timerTagLabel")}>
        <input
          className="km-input"
          value={tag}
          onChange={(e) => setTag(e.target.value)}
          style={fieldStyle}
          data-field="tag"
        />
      </Field>
      <Field label={t("timeline.timerNoteLabel")}>
        <input
          className="km-input"
          value={note}
          onChange={(e) => setNote(e.target.value)}
          style={fieldStyle}
          data-field="note"
        />
      </Field>
      <Field label={t("timeline.timerStartLabel")}>
        <input
          className="km-input"
          type="datetime-local"
          step={1}
          value={start}
          onChange={(e) => setStart(e.target.value)}
          style={fieldStyle}
          data-field="start"
        />
      </Field>
      <Field label={t("timeline.timerEndLabel")}>
        <input
          className="km-input"
          type="datetime-local"
          step={1}
          value={end}
          onChange={(e) => setEnd(e.target.value)}
          style={fieldStyle}
          data-field="end"
        />
      </Field>
      <EditorActions
        cancelLabel={t("timeline.timerCancelBtn")}
        confirmLabel={t("timeline.timerSaveBtn")}
        onCancel={onCancel}
        onConfirm={save}
      />
    </EditorFrame>
  );
}
