// The rows of the merged list; every row has the same height, so long days can be windowed.
import { EyeOff, FolderPlus, Moon, Pencil, StickyNote, Timer, Trash2 } from "lucide-react";
import { useEffect, useState, type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { appIconFor } from "../../lib/appIcon";
import { formatClock, formatDuration } from "../../lib/dates";
import type { ScreenshotItem, TimelineItem, TimerSession } from "../../lib/types";
import { ShotThumbnail } from "./ShotThumbnail";
import { hasProgramName, timerShown } from "./timelineLogic";

export const ROW_HEIGHT = 46;

const chip: CSSProperties = {
  fontSize: 11,
  padding: "2px 8px",
  borderRadius: "var(--r-pill)",
  background: "var(--surface-card)",
  whiteSpace: "nowrap",
  flexShrink: 0,
};
const ellipsis: CSSProperties = {
  whiteSpace: "nowrap",
  overflow: "hidden",
  textOverflow: "ellipsis",
  minWidth: 0,
};

function Row({
  time,
  bar,
  slot,
  children,
  right,
  style,
  kind,
}: {
  time: string;
  bar: string;
  slot: ReactNode;
  children: ReactNode;
  right?: ReactNode;
  style?: CSSProperties;
  kind: string;
}) {
  return (
    <li
      data-kind={kind}
      style={{
        display: "flex",
        gap: 12,
        alignItems: "center",
        height: ROW_HEIGHT,
        padding: "8px 0",
        borderBottom: "1px solid var(--hairline-soft)",
        boxSizing: "border-box",
        ...style,
      }}
    >
      <span
        style={{
          width: 56,
          flexShrink: 0,
          color: "var(--muted)",
          fontVariantNumeric: "tabular-nums",
        }}
      >
        {time}
      </span>
      <span
        style={{ width: 4, alignSelf: "stretch", borderRadius: 2, background: bar, flexShrink: 0 }}
      />
      <span
        style={{
          width: 48,
          height: 30,
          flexShrink: 0,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        {slot}
      </span>
      <div style={{ flex: 1, minWidth: 0, display: "flex", alignItems: "center", gap: 8 }}>
        {children}
      </div>
      {right}
    </li>
  );
}

function Tile({
  children,
  background = "var(--surface-card)",
}: {
  children: ReactNode;
  background?: string;
}) {
  return (
    <span
      style={{
        width: 30,
        height: 30,
        borderRadius: "var(--r-md)",
        background,
        display: "inline-flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      {children}
    </span>
  );
}

const duration = (seconds: number, color = "var(--body)") => (
  // A 64 px column that grows for long durations ("23h 59m") instead of breaking them in two.
  <span
    data-role="duration"
    style={{
      minWidth: 64,
      textAlign: "right",
      flexShrink: 0,
      whiteSpace: "nowrap",
      color,
      fontVariantNumeric: "tabular-nums",
    }}
  >
    {formatDuration(seconds)}
  </span>
);

function IconButton({
  label,
  onClick,
  disabled,
  children,
}: {
  label: string;
  onClick?: () => void;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <Button
      variant="ghost"
      size="sm"
      iconOnly
      aria-label={label}
      title={label}
      onClick={onClick}
      disabled={disabled || !onClick}
    >
      {children}
    </Button>
  );
}

// A row offers its actions only where they can act: without `onAssign` (another editor is
// waiting) its assign button is disabled, and a row without a program name offers neither.
export function EventRow({
  item,
  onAssign,
  onExclude,
}: {
  item: TimelineItem;
  onAssign?: () => void;
  onExclude: () => void;
}) {
  const { t } = useTranslation();
  const Icon = appIconFor(item.app ?? "");
  return (
    <Row
      kind="event"
      time={formatClock(item.start)}
      bar={item.color ?? "var(--muted)"}
      slot={
        <Tile>
          <Icon size={18} strokeWidth={2} aria-hidden="true" />
        </Tile>
      }
      right={
        <>
          {duration(item.duration ?? 0)}
          {hasProgramName(item) && (
            <>
              <IconButton label={t("timeline.assignCategory")} onClick={onAssign}>
                <FolderPlus size={16} aria-hidden="true" />
              </IconButton>
              <IconButton label={t("timeline.addExclude")} onClick={onExclude}>
                <EyeOff size={16} aria-hidden="true" />
              </IconButton>
            </>
          )}
        </>
      }
    >
      <strong style={{ flexShrink: 0, color: "var(--ink)" }}>{item.app}</strong>
      <span style={{ ...ellipsis, color: "var(--muted)" }}>{item.title}</span>
      {item.category && <span style={chip}>{item.category.join("/")}</span>}
    </Row>
  );
}

export function NoteRow({
  item,
  onEdit,
  onDelete,
}: {
  item: TimelineItem;
  onEdit?: () => void;
  onDelete: () => void;
}) {
  const { t } = useTranslation();
  const noId = item.id === null || item.id === undefined;
  return (
    <Row
      kind="note"
      time={formatClock(item.start)}
      bar="var(--warning)"
      slot={
        <Tile>
          <StickyNote size={18} strokeWidth={2} color="var(--warning)" aria-hidden="true" />
        </Tile>
      }
      right={
        <>
          <IconButton label={t("timeline.noteEdit")} onClick={onEdit} disabled={noId}>
            <Pencil size={16} aria-hidden="true" />
          </IconButton>
          <IconButton label={t("timeline.deleteNoteAriaLabel")} onClick={onDelete} disabled={noId}>
            <Trash2 size={16} aria-hidden="true" />
          </IconButton>
        </>
      }
    >
      <span style={{ ...ellipsis, color: "var(--body)" }} data-role="body">
        {item.body}
      </span>
      {(item.tags ?? []).map((tag) => (
        <span key={tag} style={chip} data-role="tag">
          #{tag}
        </span>
      ))}
    </Row>
  );
}

export function ShotRow({
  shot,
  t0,
  onOpen,
}: {
  shot: ScreenshotItem;
  t0: number;
  onOpen: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Row
      kind="shot"
      time={formatClock(t0)}
      bar="var(--brand-accent)"
      slot={<ShotThumbnail shot={shot} onClick={onOpen} />}
    >
      <strong>{t("timeline.screenshot")}</strong>
      {shot.app && <span style={{ color: "var(--muted)", marginLeft: 8 }}>{shot.app}</span>}
    </Row>
  );
}

export function TimerRow({
  session,
  dayStart,
  dayEnd,
  onEdit,
  onDelete,
}: {
  session: TimerSession;
  dayStart: number;
  dayEnd: number;
  onEdit?: () => void;
  onDelete: () => void;
}) {
  const { t } = useTranslation();
  const running = session.end === null;
  const [now, setNow] = useState(() => Math.floor(Date.now() / 1000));
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(Math.floor(Date.now() / 1000)), 1000);
    return () => clearInterval(timer);
  }, [running]);
  const shown = timerShown(session, dayStart, dayEnd, now);
  return (
    <Row
      kind="timer"
      time={formatClock(shown.shownStart)}
      bar="var(--primary)"
      style={{ background: "var(--primary-wash)" }}
      slot={
        <Tile background="var(--canvas)">
          <Timer size={18} strokeWidth={2} color="var(--primary)" aria-hidden="true" />
        </Tile>
      }
      right={
        <>
          {duration(shown.seconds, "var(--primary)")}
          <IconButton label={t("timeline.timerEditAriaLabel")} onClick={onEdit}>
            <Pencil size={16} aria-hidden="true" />
          </IconButton>
          <IconButton label={t("timeline.timerDeleteAriaLabel")} onClick={onDelete}>
            <Trash2 size={16} aria-hidden="true" />
          </IconButton>
        </>
      }
    >
      <span
        style={{
          fontSize: 10,
          fontWeight: 700,
          padding: "2px 6px",
          borderRadius: "var(--r-pill)",
          background: "var(--primary)",
          color: "var(--on-primary)",
          letterSpacing: "0.04em",
          flexShrink: 0,
        }}
      >
        {t("timeline.timerManual")}
      </span>
      {session.tag && <strong data-role="tag">{session.tag}</strong>}
      {session.note && <span style={{ ...ellipsis, fontSize: 12 }}>{session.note}</span>}
      {running && (
        <span style={{ fontSize: 12, color: "var(--primary)" }}>{t("timeline.timerRunning")}</span>
      )}
    </Row>
  );
}

export function AfkRow({ afk }: { afk: { start: number; end: number } }) {
  const { t } = useTranslation();
  return (
    <Row
      kind="afk"
      time={formatClock(afk.start)}
      bar="var(--muted)"
      slot={<Moon size={18} strokeWidth={2} color="var(--muted)" aria-hidden="true" />}
      right={duration(afk.end - afk.start, "var(--muted)")}
    >
      <span style={{ color: "var(--muted)" }}>{t("timeline.afk")}</span>
    </Row>
  );
}
