import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ipcClient } from "../../lib/ipcClient";
import { isString } from "../../state/keptShape";
import { useKeptState } from "../../state/viewState";
import { joinPath } from "../settings/categories/categoryModel";
import { EditorActions, EditorFrame, Field, fieldStyle, titleWith } from "./EditorFrame";

const UNCATEGORIZED = "未分類";

export function AssignCategoryDialog({
  app,
  error = null,
  onApply,
  onCancel,
}: {
  app: string;
  error?: string | null;
  onApply: (path: readonly string[]) => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  const [choices, setChoices] = useState<string[][]>([]);
  // The category chosen (its joined path) survives the page being loaded again, while the stored
  // list offers it.
  const [chosen, setChosen] = useKeptState("timeline.assignDialog.chosen", "", isString);
  // Read when the dialog opens, and again after a refusal, which may say the list has changed.
  useEffect(() => {
    let live = true;
    ipcClient.getCategories().then(
      (cats) => {
        if (!live) return;
        const paths = cats
          .filter((c) => c.rules.length > 0)
          .map((c) => c.path)
          .filter((p) => joinPath(p) !== UNCATEGORIZED);
        const keys = paths.map(joinPath);
        setChoices(paths);
        setChosen((kept) => (keys.includes(kept) ? kept : (keys[0] ?? "")));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [setChosen, error]);
  const chosenPath = choices.find((p) => joinPath(p) === chosen);
  const title = titleWith(t("timeline.assignCategory"), app);
  return (
    <EditorFrame
      title={title}
      label={t("timeline.assignCategory")}
      onCancel={onCancel}
      error={error}
    >
      <Field label={t("timeline.assignCategoryLabel")}>
        <select
          className="km-input"
          aria-label={t("timeline.assignCategoryLabel")}
          value={chosen}
          onChange={(e) => setChosen(e.target.value)}
          style={fieldStyle}
          data-field="category"
        >
          {choices.map((p, i) => (
            <option key={`${joinPath(p)}-${i}`} value={joinPath(p)}>
              {joinPath(p)}
            </option>
          ))}
        </select>
      </Field>
      <EditorActions
        cancelLabel={t("common.cancel")}
        confirmLabel={t("timeline.assignApply")}
        onCancel={onCancel}
        onConfirm={() => chosenPath && onApply(chosenPath)}
        confirmDisabled={!chosenPath}
      />
    </EditorFrame>
  );
}
