import { useTranslation } from "react-i18next";
import { EditorActions, EditorFrame, Field, fieldStyle, titleWith } from "./EditorFrame";

// `day` names the day of the note when it is not the day the screen shows.
export function NoteEditor({
  text,
  day = null,
  error = null,
  onChange,
  onSave,
  onCancel,
}: {
  text: string;
  day?: string | null;
  error?: string | null;
  onChange: (text: string) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  return (
    <EditorFrame
      title={titleWith(t("timeline.noteEdit"), day)}
      label={t("timeline.noteEdit")}
      onCancel={onCancel}
      error={error}
    >
      <Field label={t("timeline.noteEditLabel")}>
        <input
          className="km-input"
          aria-label={t("timeline.noteEditLabel")}
          value={text}
          onChange={(e) => onChange(e.target.value)}
          style={fieldStyle}
          data-field="note"
        />
      </Field>
      <EditorActions
        cancelLabel={t("common.cancel")}
        confirmLabel={t("common.save")}
        onCancel={onCancel}
        onConfirm={onSave}
      />
    </EditorFrame>
  );
}
