import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { travik } from "../../bridge/access";
import { StatusText } from "../frame/blocks";
import { checked, failureText, useMounted } from "../shared/answers";
import { copyToClipboard } from "../shared/clipboard";
import type { McpConnection } from "./connection";
import {
  credentialsFamily,
  loginProgressSchema,
  loginResultSchema,
  oauthFamily,
  redirectResultSchema,
  type LoginOutcome,
  type LoginPhase,
  type McpCatalogEntry,
} from "./model";
import { mcpTexts as T } from "./texts";

/** The redirect recovery is offered once a login has waited this long for the browser. */
export const RECOVERY_DELAY_MS = 45_000;

export interface McpLoginAttempt {
  phase: LoginPhase | null;
  authorizationUrl: string | null;
  output: string;
  outcome: LoginOutcome | null;
  message: string | null;
  cleanupFailed: boolean;
  redirectDelivered: boolean | null;
}

const INITIAL_ATTEMPT: McpLoginAttempt = {
  phase: null,
  authorizationUrl: null,
  output: "",
  outcome: null,
  message: null,
  cleanupFailed: false,
  redirectDelivered: null,
};

/** The live line of the login block. */
export function progressLine(attempt: McpLoginAttempt, recoveryOffered: boolean): string {
  if (attempt.phase === "awaiting-authorization" && recoveryOffered) return T.awaitingWithRecovery;
  if (attempt.phase !== null) return T.phase[attempt.phase];
  if (attempt.outcome !== null) return T.outcome[attempt.outcome];
  return "";
}

/** The failure line of a login that ended "failed": its message when it says something, else the fixed text. */
export function failureLine(attempt: McpLoginAttempt): string | null {
  if (attempt.outcome !== "failed") return null;
  const message = attempt.message ?? "";
  return message.trim() === "" ? T.outcome.failed : message;
}

/** The warning of a login that left a temporary entry behind, with the core's message unless it failed. */
export function cleanupWarning(attempt: McpLoginAttempt): string | null {
  if (!attempt.cleanupFailed) return null;
  const message = attempt.outcome === "failed" ? "" : (attempt.message ?? "").trim();
  return message === "" ? T.cleanupFailed : `${T.cleanupFailed} ${message}`;
}

type BrowserLoginConnection = Extract<McpConnection, { kind: "browser-login" }>;

/** The browser login of a server that connects by OAuth: start, progress, the address, recovery, output. */
export function McpBrowserLogin({ entry, connection }: { entry: McpCatalogEntry; connection: BrowserLoginConnection }) {
  const client = useQueryClient();
  const mounted = useMounted();
  const base = `mcp-${entry.id}`;
  const [attempt, setAttempt] = useState<McpLoginAttempt>(INITIAL_ATTEMPT);
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);
  const [recoveryOffered, setRecoveryOffered] = useState(false);
  const [redirect, setRedirect] = useState("");
  const [delivering, setDelivering] = useState(false);
  const [copyStatus, setCopyStatus] = useState("");

  useEffect(
    () =>
      travik().onMcpOAuthLoginProgress((payload) => {
        const parsed = loginProgressSchema.safeParse(payload);
        if (!parsed.success || parsed.data.mcpId !== entry.id) return;
        const progress = parsed.data;
        setAttempt((current) => ({
          ...current,
          phase: progress.phase,
          authorizationUrl: progress.authorizationUrl ?? current.authorizationUrl,
          output: current.output + progress.output,
        }));
      }),
    [entry.id],
  );

  useEffect(() => {
    setRecoveryOffered(false);
    if (attempt.phase !== "awaiting-authorization") return;
    const timer = window.setTimeout(() => setRecoveryOffered(true), RECOVERY_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [attempt.phase]);

  const start = async () => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    setRedirect("");
    setAttempt({ ...INITIAL_ATTEMPT, phase: "starting" });
    try {
      const result = await checked(loginResultSchema, travik().startMcpOAuthLogin({ mcpId: entry.id }));
      if (!mounted.current) return;
      setAttempt((current) => ({
        ...current,
        phase: null,
        authorizationUrl: result.authorizationUrl ?? current.authorizationUrl,
        outcome: result.outcome,
        message: result.message,
        cleanupFailed: result.cleanupFailed,
      }));
      void client.invalidateQueries({ queryKey: oauthFamily });
      void client.invalidateQueries({ queryKey: credentialsFamily });
    } catch (failure) {
      if (!mounted.current) return;
      setAttempt((current) => ({
        ...current,
        phase: null,
        outcome: "failed",
        message: failureText(failure, T.startLoginFailed),
      }));
    } finally {
      runningRef.current = false;
      // The pasted address belongs to this login: it stays in its field until the login ends.
      if (mounted.current) {
        setRunning(false);
        setRedirect("");
      }
    }
  };

  const cancel = () => {
    travik()
      .cancelMcpOAuthLogin({ mcpId: entry.id })
      .catch((failure: unknown) => {
        if (mounted.current) setAttempt((current) => ({ ...current, message: failureText(failure, T.cancelLoginFailed) }));
      });
  };

  const deliver = async (event: FormEvent) => {
    event.preventDefault();
    const redirectUrl = redirect.trim();
    if (delivering || redirectUrl === "") return;
    setDelivering(true);
    setAttempt((current) => ({ ...current, redirectDelivered: null }));
    try {
      const result = await checked(redirectResultSchema, travik().submitMcpOAuthRedirect({ mcpId: entry.id, redirectUrl }));
      if (mounted.current) setAttempt((current) => ({ ...current, redirectDelivered: result.delivered }));
    } catch (failure) {
      if (mounted.current) {
        setAttempt((current) => ({ ...current, redirectDelivered: false, message: failureText(failure, T.deliverFailed) }));
      }
    } finally {
      if (mounted.current) setDelivering(false);
    }
  };

  const copyLink = async () => {
    if (attempt.authorizationUrl === null) return;
    const copied = await copyToClipboard(attempt.authorizationUrl);
    if (mounted.current) setCopyStatus(copied ? T.linkCopied : T.linkNotCopied);
  };

  const idle = attempt.phase === null && attempt.outcome === null;
  if (idle && (connection.connected || !connection.loginSupported)) return null;

  const buttonText = running ? T.cancelLogin : T.connect;
  const warning = cleanupWarning(attempt);
  const failure = failureLine(attempt);
  return (
    <div className="mcp-login">
      {!connection.connected && connection.loginSupported && (
        <div className="settings-actions">
          <button
            type="button"
            className={running ? "button button-ghost button-small" : "button button-primary button-small"}
            aria-label={`${buttonText} ${entry.name}`}
            onClick={running ? cancel : start}
          >
            {buttonText}
          </button>
        </div>
      )}
      <StatusText>{progressLine(attempt, recoveryOffered)}</StatusText>
      {attempt.authorizationUrl !== null && (
        <div className="mcp-login-block">
          <h5 className="settings-caps">{T.authorizeHere}</h5>
          <code id={`${base}-login-url`} className="settings-code-block">
            {attempt.authorizationUrl}
          </code>
          <p className="help">{T.authorizeHelp}</p>
          <div className="settings-actions">
            <button type="button" className="button button-secondary button-small" onClick={copyLink}>
              {T.copyLink}
            </button>
          </div>
          <StatusText>{copyStatus}</StatusText>
        </div>
      )}
      {attempt.phase === "awaiting-authorization" && recoveryOffered && (
        <form className="mcp-login-block" onSubmit={deliver}>
          <h5 className="settings-caps">{T.recoveryTitle}</h5>
          <label className="field-label" htmlFor={`${base}-login-redirect`}>
            {T.redirectLabel}
          </label>
          <input
            id={`${base}-login-redirect`}
            type="url"
            className="field"
            autoComplete="off"
            spellCheck={false}
            readOnly={delivering}
            aria-describedby={`${base}-login-redirect-help`}
            value={redirect}
            onChange={(event) => setRedirect(event.currentTarget.value)}
          />
          <p id={`${base}-login-redirect-help`} className="help">
            {T.redirectHelp}
          </p>
          <div className="settings-actions">
            <button type="submit" className="button button-secondary button-small" disabled={delivering || redirect.trim() === ""}>
              {delivering ? T.delivering : T.deliver}
            </button>
          </div>
          {attempt.redirectDelivered === true && <StatusText>{T.delivered}</StatusText>}
          {attempt.redirectDelivered === false && (
            <p className="message" role="alert">
              {T.notDelivered}
            </p>
          )}
        </form>
      )}
      {attempt.output !== "" && (
        <div className="mcp-login-block">
          <h5 className="settings-caps">{T.outputTitle}</h5>
          <pre id={`${base}-login-output`} className="settings-code-block" tabIndex={0}>
            {attempt.output}
          </pre>
        </div>
      )}
      {failure !== null && (
        <p className="message" role="alert">
          {failure}
        </p>
      )}
      {warning !== null && (
        <p className="message" role="alert">
          {warning}
        </p>
      )}
    </div>
  );
}
