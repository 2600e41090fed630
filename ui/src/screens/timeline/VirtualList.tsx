// A list of fixed-height rows that renders only what the scrolling pane shows once it is long.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

const WINDOW_FROM = 300;
const OVERSCAN = 20;

function scrollParent(el: HTMLElement | null): HTMLElement | null {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === "auto" || overflow === "scroll") return p;
  }
  return null;
}

export function VirtualList<T>({
  items,
  rowHeight,
  render,
}: {
  items: T[];
  rowHeight: number;
  render: (item: T, index: number) => ReactNode;
}) {
  const ref = useRef<HTMLUListElement>(null);
  const windowed = items.length >= WINDOW_FROM;
  const [range, setRange] = useState<[number, number]>([0, Math.min(items.length, 60)]);

  useLayoutEffect(() => {
    if (!windowed) return;
    const list = ref.current;
    const pane = scrollParent(list);
    if (!list || !pane) return;
    const update = () => {
      const top =
        pane.scrollTop -
        (list.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop);
      const first = Math.max(0, Math.floor(top / rowHeight) - OVERSCAN);
      const last = Math.min(
        items.length,
        Math.ceil((top + pane.clientHeight) / rowHeight) + OVERSCAN,
      );
      setRange((r) => (r[0] === first && r[1] === last ? r : [first, last]));
    };
    update();
    pane.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    return () => {
      pane.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
    };
  }, [windowed, items.length, rowHeight]);

  const listStyle = { listStyle: "none", margin: 0, padding: 0 } as const;
  if (!windowed) {
    return (
      <ul ref={ref} style={listStyle} data-role="timeline-list">
        {items.map(render)}
      </ul>
    );
  }
  const [first, last] = range;
  return (
    <ul
      ref={ref}
      data-role="timeline-list"
      data-count={items.length}
      style={{
        ...listStyle,
        paddingTop: first * rowHeight,
        paddingBottom: Math.max(0, items.length - last) * rowHeight,
      }}
    >
      {items.slice(first, last).map((item, i) => render(item, first + i))}
    </ul>
  );
}
