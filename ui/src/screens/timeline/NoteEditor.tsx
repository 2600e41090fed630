import { useTranslation } from "react-i18next";
import { EditorActions, EditorFrame, Field, fieldStyle } from "./EditorFrame";

export function NoteEditor({
  text,
  error = null,
  onChange,
  onSave,
  onCancel,
}: {
  text: string;
  error?: string | null;
  onChange: (text: string) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  return (
    <EditorFrame
      title={t("timeline.noteEdit")}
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
