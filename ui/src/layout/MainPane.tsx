import { Suspense } from "react";
import { useTranslation } from "react-i18next";
import { Outlet, useLocation } from "react-router-dom";
import { ErrorBoundary } from "../components/ErrorBoundary";
import { Spinner } from "../components/Spinner";
import { useDateNav } from "../state/dateNav";
import { HeaderControls } from "./HeaderControls";
import { headerInfo } from "./headerInfo";
import { PageHeader } from "./PageHeader";
import { STICKY_HEADER_STYLE } from "./stickyHeader";

export function MainPane() {
  useTranslation(); // re-render the header texts on a language switch
  const { pathname } = useLocation();
  const { date } = useDateNav();
  const settings = pathname.startsWith("/settings");
  const info = headerInfo(pathname, date);
  return (
    <main
      style={{
        flex: 1,
        minWidth: 0,
        height: "100%",
        overflowY: "auto",
        display: "flex",
        flexDirection: "column",
      }}
    >
      {!settings && info && (
        <header style={STICKY_HEADER_STYLE}>
          <PageHeader title={info.title} sub={info.sub} />
          <ErrorBoundary part="header controls" resetKey={pathname}>
            <HeaderControls path={pathname} />
          </ErrorBoundary>
        </header>
      )}
      <div style={{ flex: 1, padding: settings ? 0 : "20px 24px 24px" }}>
        <ErrorBoundary part={`screen ${pathname}`} resetKey={pathname}>
          <Suspense fallback={<Spinner style={{ margin: "8px 0" }} />}>
            <Outlet />
          </Suspense>
        </ErrorBoundary>
      </div>
    </main>
  );
}
