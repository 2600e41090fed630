// Accelerator texts such as "Control+Shift+S": built from a key press, and shown to the user.

const MODIFIER_KEYS = new Set(["Control", "Meta", "Alt", "Shift"]);
const NAMED_CODES: Record<string, string> = {
  Space: "Space",
  Enter: "Enter",
  Tab: "Tab",
  Backspace: "Backspace",
  Delete: "Delete",
  Home: "Home",
  End: "End",
  PageUp: "PageUp",
  PageDown: "PageDown",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
};

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// The accelerator of a key press, or nothing when the press cannot be a desktop-wide shortcut:
// a lone modifier, a key outside the supported set, or a key that types or moves the focus
// without Control, Alt or the Windows key (Shift alone would take every capital letter, or
// Shift+Tab, from every program). Only a function key may go without one.
export function normalizeHotkey(e: KeyPress): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const functionKey = /^F\d{1,2}$/.test(e.key);
  let name: string | undefined;
  if (functionKey) name = e.key;
  else if (/^Key([A-Z])$/.test(e.code)) name = e.code.slice(3);
  else {
    const digit = /^(?:Digit|Numpad)(\d)$/.exec(e.code);
    name = digit ? digit[1] : NAMED_CODES[e.code];
  }
  if (!name) return null;
  const mods: string[] = [];
  if (e.ctrlKey || e.metaKey) mods.push("Control");
  if (e.altKey) mods.push("Alt");
  if (e.shiftKey) mods.push("Shift");
  if (!functionKey && !(e.ctrlKey || e.metaKey || e.altKey)) return null;
  return [...mods, name].join("+");
}

const ALIASES: Record<string, string> = {
  commandorcontrol: "Control",
  cmdorctrl: "Control",
  command: "Control",
  cmd: "Control",
  control: "Control",
  ctrl: "Control",
  meta: "Control",
  super: "Control",
  win: "Control",
  option: "Alt",
  alt: "Alt",
  shift: "Shift",
};

// Whether the press is one that moves the focus or cancels, as it does everywhere else: Tab or
// Shift+Tab (which the web view reports by its code alone), and Escape.
export function leavesRecorder(e: KeyPress): "tab" | "escape" | null {
  if (e.key === "Escape" || e.code === "Escape") return "escape";
  if ((e.key === "Tab" || e.code === "Tab") && !(e.ctrlKey || e.metaKey || e.altKey)) return "tab";
  return null;
}

export function displayHotkey(text: string): string {
  if (!text) return text;
  return text
    .split("+")
    .map((p) => p.trim())
    .map((p) => ALIASES[p.toLowerCase()] ?? p)
    .join(" + ");
}
