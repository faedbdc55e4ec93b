import { useQueryClient, useSuspenseQuery } from "@tanstack/react-query";
import { Suspense, useEffect, useRef, useState, type FormEvent } from "react";
import { z } from "zod";
import { FailureBoundary, failureMessage } from "../../app/FailureBoundary";
import { travik } from "../../bridge/access";
import { useClock } from "../../quota/live";
import { ErrorRow, LoadingLine, Notice, SettingsSection, StatusText } from "../frame/blocks";
import { checked, failureText, useMounted } from "../shared/answers";
import { CopyableCommand } from "../shared/CopyableCommand";
import { ExternalLink } from "../shared/ExternalLink";
import { stateLine } from "./state-line";
import { qwenTexts as T } from "./texts";
import "./qwen.css";

const loginSchema = z.object({
  status: z.enum(["no-session", "cli-missing", "unreadable", "session-stored"]),
  expiresAt: z.number().nullable(),
  profileName: z.string().nullable(),
  browser: z.string(),
});
type QwenConsoleLogin = z.infer<typeof loginSchema>;

const answerSchema = z.object({ login: loginSchema, outcome: z.string(), message: z.string() });

export const qwenLoginKey = ["qwenConsoleLogin"] as const;

const loginQuery = {
  queryKey: qwenLoginKey,
  queryFn: () => checked(loginSchema, travik().getQwenConsoleLogin()),
};

function Copyable({ command, copyLabel }: { command: string; copyLabel: string }) {
  return <CopyableCommand command={command} copyLabel={copyLabel} buttonText={T.copy} copiedText={T.copied} failedText={T.notCopied} />;
}

/** "Consumo do Qwen": the state of the Qwen console login, its start, the manual way and the pasted code. */
export function QwenQuotaSection() {
  const client = useQueryClient();
  return (
    <SettingsSection titleId="cli-config-qwen-title" title={T.title} help={T.help}>
      <FailureBoundary
        onError={(error) => console.error(T.consoleFailure, error)}
        fallback={(error, retry) => (
          <ErrorRow
            message={failureMessage(error, T.loadFailed)}
            onRetry={() => {
              client.removeQueries({ queryKey: qwenLoginKey });
              retry();
            }}
          />
        )}
      >
        <Suspense fallback={<LoadingLine>{T.loading}</LoadingLine>}>
          <QwenLoginStatus />
        </Suspense>
      </FailureBoundary>
      <p className="settings-section-help">
        {T.browsersHelp} <ExternalLink href={T.issueAddress}>{T.issueLink}</ExternalLink>.
      </p>
      <QwenManualSteps />
      <div className="settings-section-header">
        <h3 id="cli-config-qwen-renewal-title" className="settings-section-title">
          {T.renewalTitle}
        </h3>
        <p className="settings-section-help">{T.renewalText}</p>
      </div>
      <div className="settings-section-header">
        <h3 id="cli-config-qwen-troubleshooting-title" className="settings-section-title">
          {T.troubleTitle}
        </h3>
        <dl className="qwen-trouble">
          {T.trouble.map((item) => (
            <div key={item.problem}>
              <dt>{item.problem}</dt>
              <dd>{item.solution}</dd>
            </div>
          ))}
        </dl>
      </div>
      <details className="qwen-last-resort">
        <summary>{T.lastResort}</summary>
        <p className="settings-section-help">{T.lastResortHelp}</p>
        <ol className="qwen-ordered">
          {T.lastResortSteps.map((step) => (
            <li key={step}>{step}</li>
          ))}
        </ol>
        <QwenAccessCodeForm />
        <Notice tone="warn">
          <p>{T.codeWarning}</p>
        </Notice>
      </details>
    </SettingsSection>
  );
}

interface LoginAttempt {
  phase: string | null;
  outcome: string | null;
  message: string | null;
}

function QwenLoginStatus() {
  const client = useQueryClient();
  const mounted = useMounted();
  const { data: login, isFetching, refetch } = useSuspenseQuery(loginQuery);
  // The remaining time of the login counts down while the section is open.
  const now = useClock(1_000);
  const [attempt, setAttempt] = useState<LoginAttempt>({ phase: null, outcome: null, message: null });
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);

  useEffect(
    () =>
      travik().onQwenConsoleLoginProgress((payload) => {
        const parsed = z.object({ phase: z.string() }).safeParse(payload);
        if (parsed.success) setAttempt((current) => ({ ...current, phase: parsed.data.phase }));
      }),
    [],
  );

  const connect = async () => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    setAttempt({ phase: "starting", outcome: null, message: null });
    try {
      const answer = await checked(answerSchema, travik().startQwenConsoleLogin());
      client.setQueryData(qwenLoginKey, answer.login);
      if (mounted.current) {
        setAttempt({
          phase: null,
          outcome: answer.outcome,
          message: answer.outcome === "connected" ? T.connectedMessage : answer.message,
        });
      }
    } catch (failure) {
      if (mounted.current) setAttempt({ phase: null, outcome: "failed", message: failureText(failure, T.loadFailed) });
    } finally {
      runningRef.current = false;
      if (mounted.current) setRunning(false);
    }
  };

  const line = stateLine(login, now);
  const browserReady = login.browser === "ready";
  const phaseText = attempt.phase !== null ? T.phase(attempt.phase) : (attempt.message ?? "");
  return (
    <div className="qwen-status">
      <Notice tone={line.tone === "off" ? "plain" : line.tone}>
        <p id="cli-config-qwen-state">{line.text}</p>
        {login.profileName !== null && <p>{T.profile(login.profileName)}</p>}
      </Notice>
      {!browserReady && (
        <Notice tone="warn" title={T.firefoxTitle} titleId="cli-config-qwen-browser-title">
          {login.browser === "firefox-missing" ? (
            <>
              <p>{T.firefoxMissing}</p>
              <Copyable command={T.steps[0].command.text} copyLabel={T.steps[0].command.copyLabel} />
            </>
          ) : (
            <p>{T.notThisSystem}</p>
          )}
        </Notice>
      )}
      <div className="settings-toolbar">
        <button
          type="button"
          className="button button-primary"
          aria-disabled={running || !browserReady}
          aria-busy={running}
          aria-describedby="cli-config-qwen-phase"
          onClick={connect}
        >
          {login.status === "session-stored" ? T.reconnect : T.connect}
        </button>
        {running && (
          <button
            type="button"
            className="button button-ghost"
            onClick={() => {
              travik()
                .cancelQwenConsoleLogin()
                .catch(() => {});
            }}
          >
            {T.cancel}
          </button>
        )}
        <button
          type="button"
          className="button button-secondary"
          aria-disabled={isFetching}
          aria-busy={isFetching}
          aria-describedby="cli-config-qwen-state"
          onClick={() => {
            if (!isFetching) void refetch();
          }}
        >
          {isFetching ? T.rechecking : T.recheck}
        </button>
      </div>
      <StatusText id="cli-config-qwen-phase">{phaseText}</StatusText>
    </div>
  );
}

function QwenManualSteps() {
  return (
    <div className="settings-section-header">
      <h3 id="cli-config-qwen-steps-title" className="settings-section-title">
        {T.stepsTitle}
      </h3>
      <p className="settings-section-help">{T.stepsHelp}</p>
      <ol className="qwen-steps">
        {T.steps.map((step) => (
          <li key={step.title} className="qwen-step">
            <p className="inline-label">{step.title}</p>
            <p className="help">{step.detail}</p>
            {step.command !== null && <Copyable command={step.command.text} copyLabel={step.command.copyLabel} />}
          </li>
        ))}
      </ol>
    </div>
  );
}

function QwenAccessCodeForm() {
  const client = useQueryClient();
  const mounted = useMounted();
  const [code, setCode] = useState("");
  const [storing, setStoring] = useState(false);
  const storingRef = useRef(false);
  const [attempt, setAttempt] = useState<{ outcome: string | null; message: string | null }>({ outcome: null, message: null });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const accessToken = code.trim();
    setCode("");
    if (accessToken === "") {
      setAttempt({ outcome: "invalid-format", message: T.codeEmpty });
      return;
    }
    if (storingRef.current) return;
    storingRef.current = true;
    setStoring(true);
    setAttempt({ outcome: null, message: null });
    try {
      const answer = await checked(answerSchema, travik().storeQwenAccessToken({ accessToken }));
      client.setQueryData(qwenLoginKey, answer.login);
      if (mounted.current) setAttempt({ outcome: answer.outcome, message: answer.message });
    } catch (failure) {
      if (mounted.current) setAttempt({ outcome: "failed", message: failureText(failure, T.codeFailed) });
    } finally {
      storingRef.current = false;
      if (mounted.current) setStoring(false);
    }
  };

  return (
    <form className="settings-form" onSubmit={submit}>
      <div className="settings-field">
        <label className="field-label" htmlFor="cli-config-qwen-code">
          {T.codeLabel}
        </label>
        <input
          id="cli-config-qwen-code"
          type="password"
          className="field"
          autoComplete="off"
          spellCheck={false}
          placeholder={T.codePlaceholder}
          aria-invalid={attempt.outcome === "invalid-format"}
          value={code}
          onChange={(event) => setCode(event.currentTarget.value)}
        />
      </div>
      <div className="settings-actions">
        <button type="submit" className="button button-secondary" aria-disabled={storing} aria-busy={storing}>
          {storing ? T.storingCode : T.storeCode}
        </button>
      </div>
      <StatusText>{attempt.message}</StatusText>
    </form>
  );
}

export type { QwenConsoleLogin };
