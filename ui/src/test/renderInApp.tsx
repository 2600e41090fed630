// Renders a screen inside the providers the layout gives it.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router-dom";
import { DateNavProvider } from "../state/dateNav";
import { ReportProvider } from "../state/report";

export function renderInApp(ui: ReactNode, route = "/") {
  return render(
    <MemoryRouter initialEntries={[route]}>
      <DateNavProvider>
        <ReportProvider>{ui}</ReportProvider>
      </DateNavProvider>
    </MemoryRouter>,
  );
}

// A promise the test settles by hand.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
