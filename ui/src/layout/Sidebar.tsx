import { Activity, FileText, LayoutDashboard, Settings, type LucideIcon } from "lucide-react";
import type { CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { NavLink } from "react-router-dom";
import type { TranslationKey } from "../i18n";
import { BrandMark } from "../components/BrandMark";
import { ToggleSwitch } from "../components/ToggleSwitch";
import { useDatabaseCheck } from "./useDatabaseCheck";
import { useRecording } from "./useRecording";
import { useSyncFolderOffer } from "./useSyncFolderOffer";

const NAV_ITEMS: { to: string; key: TranslationKey; icon: LucideIcon; end: boolean }[] = [
  { to: "/", key: "app.nav.dashboard", icon: LayoutDashboard, end: true },
  { to: "/timeline", key: "app.nav.timeline", icon: Activity, end: false },
  { to: "/reports", key: "app.nav.reports", icon: FileText, end: false },
  { to: "/settings", key: "app.nav.settings", icon: Settings, end: false },
];

// The sidebar's notices, under the navigation.
const NOTICE_STYLE: CSSProperties = {
  fontSize: 12,
  lineHeight: 1.4,
  padding: "8px 12px",
  borderRadius: "var(--r-md)",
  background: "var(--surface-card)",
};

export function Sidebar() {
  const { t } = useTranslation();
  const { recording, fault, toggle } = useRecording();
  // A fault left by a collector that has since stopped is not shown once recording is off.
  const failing = recording && fault !== null;
  // The sync pass does not publish this computer's records: Settings › General says why.
  const syncRefused = useSyncFolderOffer().offer !== "none";
  // A change the user made waits for the database file's check.
  const writesWaiting = useDatabaseCheck().writesWaiting;
  return (
    <aside
      style={{
        width: 248,
        flexShrink: 0,
        borderRight: "1px solid var(--hairline)",
        padding: "24px 16px",
        display: "flex",
        flexDirection: "column",
        gap: 8,
        height: "100%",
        background: "var(--canvas)",
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 10, padding: 8 }}>
        <span
          style={{
            width: 30,
            height: 30,
            borderRadius: "var(--r-md)",
            background: "var(--primary)",
            color: "var(--on-primary)",
            display: "inline-flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          <BrandMark size={18} />
        </span>
        <span
          style={{
            fontFamily: "var(--font-display)",
            fontSize: 18,
            fontWeight: 600,
            letterSpacing: "-0.5px",
            color: "var(--ink)",
          }}
        >
          Kestrowmark
        </span>
      </div>
      <nav style={{ flex: 1, paddingTop: 8, display: "flex", flexDirection: "column", gap: 4 }}>
        {NAV_ITEMS.map(({ to, key, icon: Icon, end }) => (
          <NavLink
            key={to}
            to={to}
            end={end}
            className="km-nav-link"
            style={({ isActive }) => ({
              display: "flex",
              alignItems: "center",
              gap: 10,
              padding: "10px 12px",
              borderRadius: "var(--r-md)",
              fontSize: 14,
              color: isActive ? "var(--ink)" : "var(--body)",
              fontWeight: isActive ? 600 : 500,
              background: isActive ? "var(--surface-card)" : undefined,
            })}
          >
            {({ isActive }) => (
              <>
                <Icon
                  size={18}
                  strokeWidth={2}
                  color={isActive ? "var(--ink)" : "var(--muted)"}
                  aria-hidden="true"
                />
                {t(key)}
              </>
            )}
          </NavLink>
        ))}
      </nav>
      {writesWaiting && (
        <div
          role="status"
          data-notice="database-check"
          style={{ ...NOTICE_STYLE, color: "var(--body)" }}
        >
          {t("app.databaseCheck.waiting")}
        </div>
      )}
      {syncRefused && (
        <NavLink
          to="/settings"
          role="status"
          data-notice="sync-refused"
          style={{ ...NOTICE_STYLE, color: "var(--danger)", textDecoration: "none" }}
        >
          {t("app.sync.refused")}
        </NavLink>
      )}
      <div
        id="recording-slot"
        style={{
          background: "var(--surface-card)",
          borderRadius: "var(--r-lg)",
          padding: 14,
          display: "flex",
          flexDirection: "column",
          gap: 8,
        }}
      >
        <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
          <span
            style={{
              width: 8,
              height: 8,
              borderRadius: "50%",
              background: failing ? "var(--danger)" : recording ? "var(--success)" : "var(--muted)",
              flexShrink: 0,
            }}
          />
          <span style={{ flex: 1, color: "var(--ink)", fontSize: 13, fontWeight: 600 }}>
            {t(
              failing
                ? "app.recording.failing.title"
                : recording
                  ? "app.recording.on"
                  : "app.recording.off",
            )}
          </span>
          <ToggleSwitch checked={recording} onChange={toggle} label={t("app.recording.label")} />
        </div>
        {failing && (
          <span role="alert" style={{ color: "var(--danger)", fontSize: 12, lineHeight: 1.4 }}>
            {t(`app.recording.failing.${fault.reason}`)}
          </span>
        )}
      </div>
    </aside>
  );
}
