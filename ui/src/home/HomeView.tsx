import { useEffect, useMemo, useState } from "react";
import { z } from "zod";
import { travik } from "../bridge/access";
import {
  cliAvailabilityDiagnosis,
  cliValidationTexts,
  isDetecting,
  SearchedDirectoriesDisclosure,
  useCliValidationState,
  type CliAvailabilityDiagnosis,
} from "../cli-validation";
import { HistorySection } from "../history/HistorySection";
import type { WorkstationRecord } from "../shell/views";
import { useHolder } from "../state/holder";
import { useLatest } from "../state/latest";
import { SessionCard } from "./SessionCard";
import { SessionsState } from "./sessions";
import { homeTexts as T } from "./texts";
import "./home.css";

export interface HomeViewProps {
  onNewDraft: () => void;
  onOpenCliSettings: () => void;
  /** A resumed session's workstation, for the shell to show. */
  onRestored: (workstation: WorkstationRecord) => void;
}

const DETAIL_ID = "cli-availability-detail";
const closedWorkstationSchema = z.object({ workstation: z.object({ status: z.literal("closed") }) });

/**
 * "Início": the greeting, whether the CLIs can be used at all, the previous sessions that can be resumed,
 * the project history, and the way into a new workstation. Mounted once per work window.
 */
export function HomeView({ onNewDraft, onOpenCliSettings, onRestored }: HomeViewProps) {
  const [cli, cliState] = useCliValidationState();
  const restored = useLatest(onRestored);
  const [sessions, sessionsState] = useHolder(() => new SessionsState(travik(), (workstation) => restored.current(workstation)), []);

  useEffect(
    () =>
      travik().onWorkstationStatus((payload) => {
        if (closedWorkstationSchema.safeParse(payload).success) void sessionsState.load();
      }),
    [sessionsState],
  );

  const detecting = isDetecting(cli.detectionState);
  const diagnosis = useMemo(
    () =>
      cliAvailabilityDiagnosis({
        detectionState: cli.detectionState,
        statuses: cli.statuses,
        validations: cli.validations,
        defaultCliId: cli.defaultCliId,
        detectionErrorMessage: cli.errorMessage,
      }),
    [cli.detectionState, cli.statuses, cli.validations, cli.defaultCliId, cli.errorMessage],
  );
  // A re-check keeps the problem it is checking on screen, with its button busy.
  const [lastProblem, setLastProblem] = useState<CliAvailabilityDiagnosis | null>(null);
  if (!detecting && lastProblem !== diagnosis) setLastProblem(diagnosis);
  const shown = detecting ? lastProblem : diagnosis;
  const gateOpen = !detecting && diagnosis === null;
  const problemDetailId = shown !== null && !gateOpen ? DETAIL_ID : null;

  return (
    <section className="home" aria-labelledby="home-title">
      <header className="home-header">
        <h1 id="home-title" className="home-title">
          {T.title}
        </h1>
        <p className="help">{T.intro}</p>
      </header>

      {shown !== null && (
        <section className="home-cli-panel" aria-labelledby="home-cli-headline">
          <div className="home-cli-alert box-alert" role="alert">
            <p id="home-cli-headline" className="home-cli-headline">
              {shown.headline}
            </p>
            <p id={DETAIL_ID} className="home-cli-detail">
              {shown.detail}
            </p>
          </div>
          {shown.showsSearchedDirectories && (
            <SearchedDirectoriesDisclosure diagnostics={cli.environmentDiagnostics} panelId="home-searched-directories" />
          )}
          <div className="home-cli-actions">
            <button
              type="button"
              className="button button-secondary"
              aria-busy={detecting ? true : undefined}
              aria-disabled={detecting ? true : undefined}
              onClick={() => {
                if (!detecting) void cliState.refresh();
              }}
            >
              {detecting ? cliValidationTexts.rechecking : cliValidationTexts.recheck}
            </button>
            {shown.showsCliConfigAction && (
              <button type="button" className="button button-ghost" onClick={onOpenCliSettings}>
                {cliValidationTexts.chooseDefault}
              </button>
            )}
          </div>
        </section>
      )}

      <section className="home-sessions" aria-labelledby="home-sessions-title" aria-busy={sessions.isLoading || sessions.pendingSessionId !== null}>
        <h2 id="home-sessions-title" className="home-section-title label">
          {T.sessionsTitle}
        </h2>
        <p className="home-sessions-status" role="status" aria-live="polite">
          {sessions.isLoading ? T.sessionsLoading : T.sessionsFound(sessions.sessions.length)}
        </p>
        <div id="restorable-sessions-notice" className="home-sessions-notice box-notice">
          <p className="home-sessions-notice-title">{T.noticeTitle}</p>
          <p>{T.noticeRecovers}</p>
          <p>{T.noticeCost}</p>
        </div>
        {sessions.errorMessage !== null && (
          <div className="home-sessions-error box-alert" role="alert">
            <span>{sessions.errorMessage}</span>
            <button type="button" className="button button-secondary button-small" onClick={() => void sessionsState.load()}>
              {T.retry}
            </button>
          </div>
        )}
        {!sessions.isLoading && sessions.errorMessage === null && sessions.sessions.length === 0 && (
          <p className="home-sessions-empty">{T.noSessions}</p>
        )}
        {sessions.sessions.length > 0 && (
          <ul className="home-session-list">
            {sessions.sessions.map((session) => (
              <SessionCard
                key={session.sessionId}
                session={session}
                pending={sessions.pendingSessionId === session.sessionId}
                disabled={!gateOpen || sessions.pendingSessionId !== null}
                problemDetailId={problemDetailId}
                onResume={() => void sessionsState.resume(session.sessionId)}
              />
            ))}
          </ul>
        )}
      </section>

      <HistorySection />

      <footer className="home-footer">
        <button type="button" className="button button-primary" disabled={!gateOpen} aria-describedby={problemDetailId ?? undefined} onClick={onNewDraft}>
          {T.create}
        </button>
        {detecting && (
          <span className="home-detecting" role="status">
            {T.detecting}
          </span>
        )}
      </footer>
    </section>
  );
}
