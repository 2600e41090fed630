// A part of the page that fails to draw shows why in its own place, with a way to try again;
// the rest of the window stays usable. A change of `resetKey` (another route, another report)
// draws the part afresh.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "./Button";

interface ErrorBoundaryProps {
  children: ReactNode;
  resetKey?: unknown;
  // Names the part in the log.
  part: string;
}

interface ErrorBoundaryState {
  failure: { message: string } | null;
}

export function failureOf(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  return String(error);
}

function DrawFailure({ message, onRetry }: { message: string; onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <div
      role="alert"
      data-role="draw-failure"
      style={{
        display: "flex",
        flexDirection: "column",
        alignItems: "flex-start",
        gap: 8,
        padding: 16,
        color: "var(--error)",
        fontSize: 13,
        overflowWrap: "anywhere",
      }}
    >
      {t("common.errors.drawFailed", { msg: message })}
      <Button size="sm" variant="secondary" onClick={onRetry}>
        {t("common.tryAgain")}
      </Button>
    </div>
  );
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failure: null };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { failure: { message: failureOf(error) } };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(`${this.props.part} could not be drawn:`, error, info.componentStack);
  }

  componentDidUpdate(previous: ErrorBoundaryProps) {
    if (this.state.failure && !Object.is(previous.resetKey, this.props.resetKey)) {
      this.setState({ failure: null });
    }
  }

  render() {
    if (!this.state.failure) return this.props.children;
    return (
      <DrawFailure
        message={this.state.failure.message}
        onRetry={() => this.setState({ failure: null })}
      />
    );
  }
}
