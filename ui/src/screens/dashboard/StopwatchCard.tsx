import { Play, Square, Timer } from "lucide-react";
import { memo, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TranslationKey } from "../../i18n";
import { ipcClient } from "../../lib/ipcClient";
import { useKeptState } from "../../state/viewState";
import { isString } from "../../state/keptShape";
import { formatElapsed } from "./dashboardLogic";
import { panelStyle } from "./panel";
import { useRunningTimer } from "./useRunningTimer";

// Memoised: it takes nothing from the date or period, which re-render the screen around it.
export const StopwatchCard = memo(function StopwatchCard() {
  const { t } = useTranslation();
  const { running, elapsed, refresh } = useRunningTimer();
  const [tag, setTag] = useKeptState("dashboard.timerTag", "", isString);
  const [suggestions, setSuggestions] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    ipcClient.getTagSuggestions().then(
      (list) => live && setSuggestions(list),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const act = async (call: () => Promise<unknown>, errorKey: TranslationKey, prefix: string) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await call();
      await refresh();
    } catch (reason) {
      setError(t(errorKey));
      console.error(prefix, reason);
    } finally {
      setBusy(false);
    }
  };
  const start = () =>
    act(
      () => ipcClient.startTimer(tag),
      "stopwatch.startError",
      "[StopwatchCard] startTimer failed:",
    );
  const stop = () =>
    act(() => ipcClient.stopTimer(), "stopwatch.stopError", "[StopwatchCard] stopTimer failed:");

  const buttonStyle = {
    display: "inline-flex",
    alignItems: "center",
    gap: 6,
    background: "var(--primary)",
    color: "var(--on-primary)",
    border: "none",
    borderRadius: "var(--r-md)",
    padding: "7px 14px",
    fontSize: 13,
    fontWeight: 600,
    cursor: busy ? "not-allowed" : "pointer",
    opacity: busy ? 0.6 : 1,
  } as const;

  return (
    <div
      style={{ ...panelStyle, display: "flex", flexDirection: "column", gap: 14 }}
      data-card="stopwatch"
    >
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center" }}>
        <div className="km-row-8">
          <Timer size={18} color="var(--primary)" aria-hidden="true" />
          <span
            style={{
              fontFamily: "var(--font-display)",
              fontSize: 15,
              fontWeight: 600,
              color: "var(--ink)",
            }}
          >
            {t("stopwatch.title")}
          </span>
        </div>
        {running && (
          <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
            <span
              style={{ width: 8, height: 8, borderRadius: "50%", background: "var(--success)" }}
            />
            <span style={{ fontSize: 12, color: "var(--muted-soft)" }}>
              {t("stopwatch.running")}
            </span>
          </div>
        )}
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <input
          className="km-input"
          list="stopwatch-tag-suggestions"
          placeholder={t("stopwatch.tagPlaceholder")}
          value={running ? running.tag : tag}
          disabled={running !== null}
          onChange={(e) => setTag(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !running) {
              e.preventDefault();
              void start();
            }
          }}
          style={{
            flex: 1,
            border: "1px solid var(--hairline)",
            borderRadius: "var(--r-md)",
            padding: "6px 10px",
            fontSize: 13,
            color: "var(--ink)",
            outline: "none",
            background: running ? "var(--surface-card)" : "var(--canvas)",
          }}
        />
        <datalist id="stopwatch-tag-suggestions">
          {suggestions.map((s) => (
            <option key={s} value={s} />
          ))}
        </datalist>
        {running && (
          <span
            style={{
              fontFamily: "var(--font-mono)",
              fontSize: 24,
              fontWeight: 600,
              color: "var(--ink)",
            }}
            data-role="elapsed"
          >
            {formatElapsed(elapsed)}
          </span>
        )}
        {running ? (
          <button type="button" style={buttonStyle} disabled={busy} onClick={() => void stop()}>
            <Square size={14} aria-hidden="true" />
            {t("stopwatch.stop")}
          </button>
        ) : (
          <button type="button" style={buttonStyle} disabled={busy} onClick={() => void start()}>
            <Play size={14} aria-hidden="true" />
            {t("stopwatch.start")}
          </button>
        )}
      </div>
      {error && (
        <div
          role="alert"
          style={{
            background: "var(--danger-wash)",
            border: "1px solid var(--error)",
            borderRadius: "var(--r-sm)",
            padding: "6px 10px",
            fontSize: 12,
            color: "var(--danger)",
          }}
        >
          {error}
        </div>
      )}
    </div>
  );
});
