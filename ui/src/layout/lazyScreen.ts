// A screen whose code loads the first time it is shown, so the page's first frame parses only
// the screen it opens on. Navigations are transitions: the screen shown before stays until the
// new one's code has arrived, and the fallback shows only when a page opens on such a screen.
import { lazy, type ComponentType } from "react";

export function lazyScreen<Name extends string, Module extends Record<Name, ComponentType>>(
  load: () => Promise<Module>,
  name: Name,
) {
  return lazy(async () => ({ default: (await load())[name] }));
}
