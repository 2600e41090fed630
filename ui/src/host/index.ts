// The host module: everything the screens use of the program and the desktop around it.
import { invoke, listen, type EventCallback, type UnlistenFn } from "./bridge";

export {
  invoke,
  listen,
  unlisten,
  rejectionText,
  keepViewState,
  keptViewState,
  nestsDeeperThan,
  MAX_ARGS_DEPTH,
  MAX_VIEW_STATE_BYTES,
} from "./bridge";
export type { EventCallback, UnlistenFn } from "./bridge";

// The event the program sends when the window gains (true) or loses (false) the focus.
export const WINDOW_FOCUS_EVENT = "window-focus-changed";

export const currentWindow = {
  isVisible: () => invoke<boolean>("plugin:window|is_visible"),
  isMinimized: () => invoke<boolean>("plugin:window|is_minimized"),
  onFocusChanged: (callback: EventCallback<boolean>): Promise<UnlistenFn> =>
    listen<boolean>(WINDOW_FOCUS_EVENT, callback),
};

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface AskOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
  // The pair of answers the dialog offers.
  buttons?: "OkCancel" | "YesNo";
}

// Native dialogs: a chosen path, or null when the user cancelled.
export const dialog = {
  open: (options: OpenDialogOptions = {}) =>
    invoke<string | null>("plugin:dialog|open", { options }),
  save: (options: SaveDialogOptions = {}) =>
    invoke<string | null>("plugin:dialog|save", { options }),
  // A yes/no question; true when the user chose the OK button.
  ask: (message: string, options: AskOptions = {}) =>
    invoke<boolean>("plugin:dialog|message", {
      message,
      title: options.title ?? null,
      kind: options.kind ?? "info",
      okLabel: options.okLabel ?? null,
      cancelLabel: options.cancelLabel ?? null,
      buttons: options.buttons ?? "OkCancel",
    }),
};

export const clipboard = {
  writeText: (text: string) => invoke<null>("plugin:clipboard-manager|write_text", { text }),
};

// Opens an http(s), mailto or tel address in the system's handler.
export const opener = {
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
};

// The scheme under which the program serves files of the screenshots folder.
export const ASSET_SCHEME = "kestrowmark-asset";

// The address under which the page can show a local file (only screenshots are served).
export function convertFileSrc(path: string): string {
  return `${ASSET_SCHEME}://localhost/${encodeURIComponent(path)}`;
}
