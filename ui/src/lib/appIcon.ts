// An icon for an application, guessed from its name.
import {
  AppWindow,
  Code,
  Globe,
  MessageSquare,
  PenTool,
  SquareTerminal,
  type LucideIcon,
} from "lucide-react";

const TESTS: [RegExp, LucideIcon][] = [
  [
    /(vs ?code|visual studio code|\bcode\b|cursor|vim|neovim|sublime|jetbrains|intellij|pycharm|webstorm)/,
    Code,
  ],
  [/(chrome|edge|firefox|safari|opera|brave|browser)/, Globe],
  [/(slack|discord|teams|telegram|messenger|chat|mail|outlook|gmail)/, MessageSquare],
  [/(figma|sketch|illustrator|photoshop|affinity|canva)/, PenTool],
  [/(terminal|cmd|powershell|pwsh|bash|console|iterm|wezterm|alacritty)/, SquareTerminal],
];

export function appIconFor(app: string): LucideIcon {
  const name = (app ?? "").toLowerCase();
  return TESTS.find(([re]) => re.test(name))?.[1] ?? AppWindow;
}
