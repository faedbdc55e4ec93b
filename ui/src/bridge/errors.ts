/**
 * Failures of bridge calls: the error every failed command becomes, the failure-code rule, and the text a
 * screen shows for a failure.
 */

/** Codes of the core link and the shell, in the order they are tried against a failure's message. */
export const FAILURE_CODES = [
  "busy",
  "method-not-found",
  "handler-failed",
  "peer-gone",
  "frame-too-large",
  "bad-token",
  "no-common-version",
  "protocol-violation",
] as const;

export type FailureCode = (typeof FAILURE_CODES)[number];

export interface ParsedFailure {
  code: FailureCode | null;
  detail: string;
}

/**
 * Splits a failure message into its code and detail. The code must open the message exactly, followed by a
 * colon and one space; the test is made before any trimming, so white space in front of a code hides it.
 * Forwarded commands begin their texts with the core channel, so they never carry a code here even when the
 * link's own text does.
 */
export function parseFailureCode(message: string): ParsedFailure {
  for (const code of FAILURE_CODES) {
    const prefix = `${code}: `;
    if (message.startsWith(prefix)) {
      return { code, detail: message.slice(prefix.length).trim() };
    }
  }
  return { code: null, detail: message.trim() };
}

function hasTextMessage(value: unknown): value is { message: string } {
  return typeof value === "object" && value !== null && "message" in value && typeof value.message === "string";
}

/**
 * The message carried by whatever the invoke channel rejected with: an error's message, a text itself, the
 * `message` of an object such as the shell's command error, and nothing for anything else.
 */
export function failureMessageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  if (hasTextMessage(failure)) return failure.message;
  return "";
}

export interface BridgeCommandErrorOptions {
  command: string;
  code: FailureCode | null;
  detail: string;
  failure: unknown;
}

/** The error of every failed bridge call. The raw rejection stays available as `failure` and as the cause. */
export class BridgeCommandError extends Error {
  readonly command: string;
  readonly code: FailureCode | null;
  readonly failure: unknown;

  constructor(options: BridgeCommandErrorOptions) {
    super(options.detail, { cause: options.failure });
    this.name = "BridgeCommandError";
    this.command = options.command;
    this.code = options.code;
    this.failure = options.failure;
  }
}

/**
 * Wraps a rejection of `command` into a `BridgeCommandError`. An error that is already one passes through
 * unchanged, so a failure that travels through two calls keeps the first command's name.
 */
export function wrapFailure(command: string, failure: unknown): BridgeCommandError {
  if (failure instanceof BridgeCommandError) return failure;
  const { code, detail } = parseFailureCode(failureMessageOf(failure));
  return new BridgeCommandError({ command, code, detail, failure });
}

// The prefix some invoke layers put in front of a remote failure, optionally followed by "Error:".
const REMOTE_METHOD_PREFIX = /^Error invoking remote method '[^']+':\s*(?:Error:\s*)?/;

/**
 * The text a screen shows for a failed command: the failure's message without the remote-method prefix and
 * without a leading failure code, trimmed; `fallback` when the error carries no message or nothing is left.
 */
export function failureDisplayText(error: unknown, fallback: string): string {
  let message: string;
  if (error instanceof Error) message = error.message;
  else if (hasTextMessage(error)) message = error.message;
  else return fallback;
  const { detail } = parseFailureCode(message.replace(REMOTE_METHOD_PREFIX, ""));
  return detail === "" ? fallback : detail;
}
