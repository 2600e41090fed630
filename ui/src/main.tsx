// Start-up: translations, the settings read once, the language, then the first render.
import "./styles/main.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router-dom";
import { applyLanguage, loadLanguage } from "./i18n";
import { AppRoot } from "./layout/AppRoot";
import { ipcClient } from "./lib/ipcClient";

async function boot() {
  performance.mark("km:settings-read");
  try {
    const settings = await ipcClient.getSettings();
    const language = settings.language || "ja";
    // Its table before the first render, which then shows no text in another language.
    await loadLanguage(language).catch(() => {});
    applyLanguage(language);
  } catch {
    applyLanguage("ja");
  }
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <HashRouter>
        <AppRoot />
      </HashRouter>
    </StrictMode>,
  );
  // The frame after the first render is the first one painted with content.
  requestAnimationFrame(() => setTimeout(() => performance.mark("km:first-paint"), 0));
}

void boot();
