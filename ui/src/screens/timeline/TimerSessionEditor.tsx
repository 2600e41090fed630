import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { TimerSession } from "../../lib/types";
import { EditorActions, EditorFrame, Field, fieldStyle } from "./EditorFrame";
import { parseLocalInputValue, toLocalInputValue } from "./timelineLogic";

export interface TimerPatch {
  tag: string;
  note: string;
  start?: number;
  end?: number;
}

export function TimerSessionEditor({
  session,
  error = null,
  onSave,
  onCancel,
}: {
  session: TimerSession;
  error?: string | null;
  onSave: (patch: TimerPatch) => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  const [tag, setTag] = useState(session.tag ?? "");
  const [note, setNote] = useState(session.note ?? "");
  const [start, setStart] = useState(toLocalInputValue(session.start));
  const [end, setEnd] = useState(session.end === null ? "" : toLocalInputValue(session.end));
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
    <EditorFrame title={title} label={title} onCancel={onCancel} error={error}>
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
