import { useTranslation } from "react-i18next";
import { NavLink, Outlet, useLocation } from "react-router-dom";
import { ErrorBoundary } from "../../components/ErrorBoundary";
import { PageHeader } from "../../layout/PageHeader";
import { STICKY_HEADER_STYLE } from "../../layout/stickyHeader";
import { SETTINGS_TABS } from "./tabs";

export function SettingsLayout() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const wide = pathname.startsWith("/settings/categories");
  return (
    <section>
      <header style={STICKY_HEADER_STYLE}>
        <PageHeader title={t("settings.title")} sub={t("settings.sub")} />
        <nav
          aria-label={t("settings.tabsAriaLabel")}
          style={{
            display: "inline-flex",
            alignSelf: "flex-start",
            gap: 2,
            padding: 4,
            background: "var(--surface-card)",
            borderRadius: "var(--r-md)",
          }}
        >
          {SETTINGS_TABS.map((tab) => (
            <NavLink
              key={tab.path}
              to={tab.path}
              end={tab.exact}
              className="km-tab"
              data-tab={tab.path}
              style={({ isActive }) => ({
                minWidth: 92,
                textAlign: "center",
                padding: "7px 16px",
                borderRadius: "var(--r-sm)",
                fontSize: 13,
                whiteSpace: "nowrap",
                fontWeight: isActive ? 600 : 500,
                color: isActive ? "var(--ink)" : "var(--muted)",
                background: isActive ? "var(--canvas)" : "transparent",
                boxShadow: isActive ? "0 1px 2px rgba(0,0,0,0.06)" : "none",
              })}
            >
              {t(tab.labelKey)}
            </NavLink>
          ))}
        </nav>
      </header>
      <div style={{ padding: "20px 24px 24px" }}>
        <div
          style={{ display: "flex", flexDirection: "column", gap: 40, maxWidth: wide ? 1040 : 760 }}
        >
          <ErrorBoundary part={`settings tab ${pathname}`} resetKey={pathname}>
            <Outlet />
          </ErrorBoundary>
        </div>
      </div>
    </section>
  );
}
