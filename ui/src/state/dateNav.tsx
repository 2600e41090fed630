// The selected logical date and period, shared by every screen. While following today the date
// moves with the logical day across the start of day without any user action.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { useTranslation } from "react-i18next";
import { currentWindow } from "../host";
import {
  addDays,
  addMonths,
  DEFAULT_START_OF_DAY,
  logicalToday,
  msUntilNextDayBoundary,
  periodRange,
  rangeLabel,
} from "../lib/dates";
import { ipcClient } from "../lib/ipcClient";
import type { Period } from "../lib/types";
import { isDateKey, isFlag, oneOf, shaped } from "./keptShape";
import { dropValue, keepValue, keptValue, viewState, type ViewState } from "./viewState";

// The navigation as the view state keeps it.
export interface KeptDateNav {
  date: string;
  period: Period;
  following: boolean;
}

const NAV_KEY = "dateNav";

const isKeptDateNav = shaped<KeptDateNav>({
  date: isDateKey,
  period: oneOf("day", "week", "month"),
  following: isFlag,
});

// Where the navigation starts: the kept one, if any, else today by day. A date that followed
// today follows it still (the day may have changed while the page was gone), and a kept date
// never lies after the logical today.
export function restoredDateNav(state: ViewState, today: string): KeptDateNav {
  const kept = keptValue(state, NAV_KEY, isKeptDateNav);
  if (!kept) return { date: today, period: "day", following: true };
  if (kept.following || kept.date > today) return { ...kept, date: today, following: true };
  return kept;
}

export interface DateNav {
  date: string;
  // The date most recently chosen, also before the screens have rendered with it: an answer is
  // kept only when the date it was asked for is still this one.
  latestDate: () => string;
  setDate: (date: string) => void;
  select: (date: string) => void;
  prev: () => void;
  next: () => void;
  today: () => void;
  isToday: boolean;
  maxDate: string;
  reloadSettings: () => Promise<void>;
  startOfDay: string;
  period: Period;
  setPeriod: (period: Period) => void;
  rangeStart: string;
  rangeEnd: string;
  rangeLabel: string;
  isCurrentPeriod: boolean;
}

export function useDateNavState(now: () => Date = () => new Date()): DateNav {
  const { t } = useTranslation();
  const [startOfDay, setStartOfDay] = useState(DEFAULT_START_OF_DAY);
  const [restored] = useState(() =>
    restoredDateNav(viewState(), logicalToday(now(), DEFAULT_START_OF_DAY)),
  );
  const [date, setDateState] = useState(restored.date);
  const dateRef = useRef(date);
  // Every change goes through here, so dateRef always holds the date that will render next.
  const setDate = useCallback((next: string | ((d: string) => string)) => {
    dateRef.current = typeof next === "function" ? next(dateRef.current) : next;
    setDateState(dateRef.current);
  }, []);
  const latestDate = useCallback(() => dateRef.current, []);
  const [period, setPeriod] = useState<Period>(restored.period);
  const following = useRef(restored.following);
  const sodRef = useRef(startOfDay);
  sodRef.current = startOfDay;
  const nowRef = useRef(now);
  nowRef.current = now;

  const reloadSettings = useCallback(async () => {
    try {
      const s = await ipcClient.getSettings();
      const sod = s.start_of_day || DEFAULT_START_OF_DAY;
      // At once, not at the next render: a focus or timer handler that runs before it must
      // already compute the logical today with the start of day just read.
      sodRef.current = sod;
      setStartOfDay(sod);
      if (following.current) setDate(logicalToday(nowRef.current(), sod));
    } catch {
      // The start of day in use stays.
    }
  }, [setDate]);

  useEffect(() => {
    void reloadSettings();
  }, [reloadSettings]);

  // Day-boundary timer, and a re-check whenever the window comes back.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(
        () => {
          if (following.current) setDate(logicalToday(nowRef.current(), sodRef.current));
          arm();
        },
        msUntilNextDayBoundary(nowRef.current(), startOfDay),
      );
    };
    const recheck = () => {
      if (!following.current) return;
      const today = logicalToday(nowRef.current(), sodRef.current);
      setDate((d) => (d === today ? d : today));
      arm();
    };
    arm();
    const onVisible = () => {
      if (document.visibilityState === "visible") recheck();
    };
    document.addEventListener("visibilitychange", onVisible);
    const stopFocus = currentWindow.onFocusChanged(({ payload }) => {
      if (payload) recheck();
    });
    return () => {
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", onVisible);
      stopFocus.then((stop) => stop()).catch(() => {});
    };
  }, [startOfDay, setDate]);

  const step = useCallback(
    (n: number) => {
      following.current = false;
      const today = logicalToday(nowRef.current(), sodRef.current);
      setDate((d) => {
        const moved =
          period === "week"
            ? addDays(d, 7 * n)
            : period === "month"
              ? addMonths(d, n)
              : addDays(d, n);
        return moved > today ? today : moved;
      });
    },
    [period, setDate],
  );

  // Kept after every render: following today changes without a render of its own.
  useEffect(() => keepValue(NAV_KEY, { date, period, following: following.current }));
  useEffect(() => () => dropValue(NAV_KEY), []);

  const maxDate = logicalToday(now(), startOfDay);
  const { start: rangeStart, end: rangeEnd } = periodRange(date, period);
  const isCurrentPeriod = rangeStart <= maxDate && maxDate <= rangeEnd;
  return {
    date,
    latestDate,
    setDate,
    select: useCallback(
      (d: string) => {
        following.current = false;
        setDate(d);
      },
      [setDate],
    ),
    prev: useCallback(() => step(-1), [step]),
    next: useCallback(() => step(1), [step]),
    today: useCallback(() => {
      following.current = true;
      setDate(logicalToday(nowRef.current(), sodRef.current));
    }, [setDate]),
    isToday: date === maxDate,
    maxDate,
    reloadSettings,
    startOfDay,
    period,
    setPeriod,
    rangeStart,
    rangeEnd,
    rangeLabel: rangeLabel(period, rangeStart, rangeEnd, isCurrentPeriod, t),
    isCurrentPeriod,
  };
}

const DateNavContext = createContext<DateNav | null>(null);

export function DateNavProvider({ children }: { children: ReactNode }) {
  const nav = useDateNavState();
  return <DateNavContext.Provider value={nav}>{children}</DateNavContext.Provider>;
}

export function useDateNav(): DateNav {
  const nav = useContext(DateNavContext);
  if (!nav) throw new Error("useDateNav must be used within a DateNavProvider");
  return nav;
}
