import { Route, Routes } from "react-router-dom";
import { ToastHost } from "./ToastHost";
import { DashboardPage } from "../screens/dashboard/DashboardPage";
import { DeepLinkListener } from "../screens/onboarding/DeepLinkListener";
import { OnboardingGate } from "../screens/onboarding/OnboardingGate";
import { ReportsPage } from "../screens/reports/ReportsPage";
import { CategorySettings } from "../screens/settings/CategorySettings";
import { CollectionSettings } from "../screens/settings/CollectionSettings";
import { GeneralSettings } from "../screens/settings/GeneralSettings";
import { ReportSettings } from "../screens/settings/ReportSettings";
import { SettingsLayout } from "../screens/settings/SettingsLayout";
import { TimelinePage } from "../screens/timeline/TimelinePage";
import { AppLayout } from "./AppLayout";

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
      <OnboardingGate />
      <DeepLinkListener />
    </>
  );
}
