import { useTranslation } from "react-i18next";
import { EditorActions, EditorFrame, Field, fieldStyle } from "./EditorFrame";

export function NoteEditor({
  text,
  onChange,
  onSave,
  onCancel,
}: {
  text: string;
  onChange: (text: string) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  return (
    <EditorFrame title={t("timeline.noteEdit")} label={t("timeline.noteEdit")} onCancel={onCancel}>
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
      <EditorActions cancelLabel={t("common.cancel")} confirmLabel={t("common.save")} onCancel={onCancel} onConfirm={onSave} />
    </EditorFrame>
  );
}
