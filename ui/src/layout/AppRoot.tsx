import { Route, Routes } from "react-router-dom";
import { ErrorBoundary } from "../components/ErrorBoundary";
import { ToastHost } from "./ToastHost";
import { DashboardPage } from "../screens/dashboard/DashboardPage";
import { DeepLinkListener } from "../screens/onboarding/DeepLinkListener";
import { OnboardingGate } from "../screens/onboarding/OnboardingGate";
import { SettingsFollower } from "../state/settingsStore";
import { AppLayout } from "./AppLayout";
import { lazyScreen } from "./lazyScreen";

// The window opens on the dashboard; the other screens load when first shown.
const TimelinePage = lazyScreen(() => import("../screens/timeline/TimelinePage"), "TimelinePage");
const ReportsPage = lazyScreen(() => import("../screens/reports/ReportsPage"), "ReportsPage");
const SettingsLayout = lazyScreen(
  () => import("../screens/settings/SettingsLayout"),
  "SettingsLayout",
);
const GeneralSettings = lazyScreen(
  () => import("../screens/settings/GeneralSettings"),
  "GeneralSettings",
);
const CollectionSettings = lazyScreen(
  () => import("../screens/settings/CollectionSettings"),
  "CollectionSettings",
);
const ReportSettings = lazyScreen(
  () => import("../screens/settings/ReportSettings"),
  "ReportSettings",
);
const CategorySettings = lazyScreen(
  () => import("../screens/settings/CategorySettings"),
  "CategorySettings",
);

export function AppRoot() {
  return (
    <>
      <Routes>
        <Route element={<AppLayout />}>
          <Route index element={<DashboardPage />} />
          <Route path="timeline" element={<TimelinePage />} />
          <Route path="reports" element={<ReportsPage />} />
          <Route path="settings" element={<SettingsLayout />}>
            <Route index element={<GeneralSettings />} />
            <Route path="collection" element={<CollectionSettings />} />
            <Route path="llm" element={<ReportSettings />} />
            <Route path="categories" element={<CategorySettings />} />
          </Route>
        </Route>
      </Routes>
      <ToastHost />
      <ErrorBoundary part="onboarding tour">
        <OnboardingGate />
      </ErrorBoundary>
      <DeepLinkListener />
      <SettingsFollower />
    </>
  );
}
