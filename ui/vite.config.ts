import { defineConfig } from "vitest/config";

// The built files are embedded into the executable and served from its private scheme: content-
// hashed names and no inline script. Screens the window does not open on are chunks of their own,
// loaded from the same scheme when first shown.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // The main bundle's size is watched compressed, not by this warning.
    chunkSizeWarningLimit: 2000,
  },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  // Page tests run in a zone with daylight saving, so the date helpers meet its odd days.
  // The time limit is only an upper bound for a loaded machine; no test waits for it.
  test: {
    environment: "jsdom",
    env: { TZ: "America/New_York" },
    testTimeout: 60_000,
    setupFiles: ["src/test/allLanguages.ts", "src/test/keptState.ts"],
  },
});
