export { installBridge, createBridge } from "./bridge";
export type { TravikBridge, Unsubscribe, EventHandler, ErrorReporter } from "./bridge";
export { BridgeCommandError, failureDisplayText, parseFailureCode, wrapFailure, FAILURE_CODES } from "./errors";
export type { FailureCode } from "./errors";
export type { BridgeRuntime } from "./runtime";
