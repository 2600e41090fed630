// A dialog that plays its closing animation: the closing flag goes on at once, onClose follows
// 160 ms later; further requests in between are ignored, and unmounting cancels the wait.
import { useCallback, useEffect, useRef, useState } from "react";

export const CLOSE_MS = 160;

export function useAnimatedClose(onClose: () => void) {
  const [closing, setClosing] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(onClose);
  latest.current = onClose;
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const requestClose = useCallback(() => {
    if (timer.current) return;
    setClosing(true);
    timer.current = setTimeout(() => latest.current(), CLOSE_MS);
  }, []);
  return { closing, requestClose };
}
