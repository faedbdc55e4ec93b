import { QueryErrorResetBoundary, type QueryErrorResetFunction } from "@tanstack/react-query";
import { Component, type ErrorInfo, type ReactNode } from "react";

interface BoundaryProps {
  fallback: (error: unknown, retry: () => void) => ReactNode;
  onError?: (error: unknown, componentStack: string) => void;
  children?: ReactNode;
}

interface BoundaryState {
  failed: boolean;
  error: unknown;
}

/** The guard's own query reset boundary: resetting it lets the failed reads below run again. */
type ReadsProps = BoundaryProps & { reads: { reset: QueryErrorResetFunction } };

class Boundary extends Component<ReadsProps, BoundaryState> {
  override state: BoundaryState = { failed: false, error: null };

  constructor(props: ReadsProps) {
    super(props);
    // A guard that is built afresh reads again what failed under an earlier one: the query cache still holds
    // that failure, and a read under a guard that was never reset throws it again without asking the core.
    props.reads.reset();
  }

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { failed: true, error };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    this.props.onError?.(error, info.componentStack ?? "");
  }

  private readonly retry = () => {
    this.props.reads.reset();
    this.setState({ failed: false, error: null });
  };

  override render(): ReactNode {
    return this.state.failed ? this.props.fallback(this.state.error, this.retry) : this.props.children;
  }
}

/**
 * Catches rendering failures below it and shows `fallback` instead. When it is built, and on its retry, the
 * failed reads of the query cache below it run again as their components render.
 */
export function FailureBoundary(props: BoundaryProps) {
  return <QueryErrorResetBoundary>{(reads) => <Boundary {...props} reads={reads} />}</QueryErrorResetBoundary>;
}

/** The message a failure view shows: an error's non-blank message, a non-blank text, else `fallback`. */
export function failureMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim() !== "") return error.message;
  if (typeof error === "string" && error.trim() !== "") return error;
  return fallback;
}
