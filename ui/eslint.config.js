// The page's lint rules: TypeScript's recommended checks, the rules of hooks, and the walls
// between the page's folders (see "The page" in docs/ARCHITECTURE.md).
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// Only lib/ipcClient sends commands to the program; the rest of the page goes through it.
const HOST_INVOKE = {
  group: ["**/host", "**/host/index", "**/host/bridge"],
  importNames: ["invoke"],
  message: "Commands go through lib/ipcClient.",
};
const HOST_BRIDGE = {
  group: ["**/host/bridge"],
  message: "The bridge is the host module's own; import from host/.",
};
const STATE = {
  group: ["**/state", "**/state/*"],
  message: "Components get their data through props; state/ is for screens and layout.",
};
const IPC_CLIENT = {
  group: ["**/lib/ipcClient"],
  message: "Components get their data through props; commands are called by screens and state.",
};
const APP_ROOT = {
  group: ["**/layout/AppRoot"],
  message: "Screens are mounted by AppRoot; they do not import it.",
};

function restrictImports(...patterns) {
  return { "no-restricted-imports": ["error", { patterns }] };
}

// The host's message handler and event dispatcher are touched only by host/.
const HOST_GLOBALS = {
  "no-restricted-properties": [
    "error",
    { object: "window", property: "webkit", message: "Only host/ talks to the message handler." },
    { object: "window", property: "__kmDispatch", message: "Only host/ dispatches events." },
  ],
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  // A disable comment that no longer hides anything fails too, so none goes stale.
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx,js}"],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // An argument or binding named with a leading underscore is unused on purpose.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" },
      ],
      "no-restricted-imports": ["error", { patterns: [HOST_INVOKE, HOST_BRIDGE] }],
      ...HOST_GLOBALS,
    },
  },
  {
    files: ["src/components/**"],
    rules: restrictImports(HOST_INVOKE, HOST_BRIDGE, STATE, IPC_CLIENT),
  },
  {
    files: ["src/screens/**"],
    rules: restrictImports(HOST_INVOKE, HOST_BRIDGE, APP_ROOT),
  },
  {
    files: ["src/lib/ipcClient.ts"],
    rules: restrictImports(HOST_BRIDGE),
  },
  {
    files: ["src/host/**"],
    rules: { "no-restricted-imports": "off", "no-restricted-properties": "off" },
  },
  {
    // Tests stand in for the program: they install a fake message handler and send events.
    files: ["src/**/*.test.{ts,tsx}", "src/test/**"],
    rules: { "no-restricted-imports": "off", "no-restricted-properties": "off" },
  },
  {
    files: ["*.config.{js,ts}"],
    languageOptions: { globals: { ...globals.node } },
  },
);
