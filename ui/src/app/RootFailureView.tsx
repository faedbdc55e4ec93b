import { Component, type ErrorInfo, type ReactNode } from "react";
import { appTexts } from "./texts";

/** The message shown for a rendering failure: a non-blank error message or text, else a fixed text. */
export function rootFailureMessage(failure: unknown): string {
  if (failure instanceof Error && failure.message.trim() !== "") return failure.message;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return appTexts.failureUnknown;
}

interface State {
  message: string | null;
}

/**
 * Replaces the whole page when rendering fails anywhere below it. The terminals live in the shell, so a
 * reload brings the user back to them.
 */
export class RootFailureGuard extends Component<{ children?: ReactNode }, State> {
  override state: State = { message: null };

  static getDerivedStateFromError(failure: unknown): State {
    return { message: rootFailureMessage(failure) };
  }

  override componentDidCatch(failure: unknown, info: ErrorInfo): void {
    console.error(appTexts.failureConsole, failure, info.componentStack);
  }

  override render(): ReactNode {
    if (this.state.message === null) return this.props.children;
    return (
      <div className="app-render-failure" role="alert">
        <h1 className="app-render-failure-heading">{appTexts.failureHeading}</h1>
        <pre className="app-render-failure-message">{this.state.message}</pre>
        <p className="app-render-failure-hint">{appTexts.failureHint}</p>
        <button type="button" className="button button-primary" onClick={() => window.location.reload()}>
          {appTexts.reload}
        </button>
      </div>
    );
  }
}
