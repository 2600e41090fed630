// Start-up: translations, the settings read once, the language, then the first render.
import "./styles/main.css";
import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router-dom";
import { applyLanguage, loadLanguage } from "./i18n";
import { AppRoot } from "./layout/AppRoot";
import { ipcClient } from "./lib/ipcClient";
import { restoreViewState } from "./state/viewState";

const FIRST_PAINT_MARK = "km:first-paint";

// Marks the first frame painted with content. Its effect runs after those of everything rendered
// before it in the first commit, so a subscription made there (the deep links, the recording
// state) is in place once the mark exists: the program holds events for a reloaded page until
// then.
function FirstPaintMark() {
  useEffect(() => {
    requestAnimationFrame(() =>
      setTimeout(() => {
        if (performance.getEntriesByName(FIRST_PAINT_MARK).length === 0) {
          performance.mark(FIRST_PAINT_MARK);
        }
      }, 0),
    );
  }, []);
  return null;
}

async function boot() {
  performance.mark("km:settings-read");
  // A page loaded again starts where the page before it was left.
  const restored = restoreViewState();
  try {
    const settings = await ipcClient.getSettings();
    const language = settings.language || "ja";
    // Its table before the first render, which then shows no text in another language.
    await loadLanguage(language).catch(() => {});
    applyLanguage(language);
  } catch {
    applyLanguage("ja");
  }
  await restored;
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <HashRouter>
        <AppRoot />
      </HashRouter>
      <FirstPaintMark />
    </StrictMode>,
  );
}

void boot();
