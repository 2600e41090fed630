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
  if (!mods.length && !functionKey) return null;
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

export function displayHotkey(text: string): string {
  if (!text) return text;
  return text
    .split("+")
    .map((p) => p.trim())
    .map((p) => ALIASES[p.toLowerCase()] ?? p)
    .join(" + ");
}
