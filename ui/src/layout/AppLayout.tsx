import { ErrorBoundary } from "../components/ErrorBoundary";
import { DateNavProvider } from "../state/dateNav";
import { ReportProvider } from "../state/report";
import { MainPane } from "./MainPane";
import { Sidebar } from "./Sidebar";

export function AppLayout() {
  return (
    <div style={{ display: "flex", height: "100%" }}>
      <ErrorBoundary part="sidebar">
        <Sidebar />
      </ErrorBoundary>
      <DateNavProvider>
        <ReportProvider>
          <MainPane />
        </ReportProvider>
      </DateNavProvider>
    </div>
  );
}
