import type { SessionRecord } from "./sessions";
import { availabilityText, isPlainFolder, lastActivityText, reasonLine } from "./sessions";
import { homeTexts as T } from "./texts";

export interface SessionCardProps {
  session: SessionRecord;
  pending: boolean;
  /** Another resume is in flight, or the CLI gate is closed. */
  disabled: boolean;
  /** The id of the CLI problem's detail while the gate is closed by one. */
  problemDetailId: string | null;
  onResume: () => void;
}

/** One previous session that can be resumed: where it worked, what it holds, and the resume button. */
export function SessionCard({ session, pending, disabled, problemDetailId, onResume }: SessionCardProps) {
  const reason = reasonLine(session);
  const reasonId = `session-${session.sessionId}-reason`;
  const describedBy = ["restorable-sessions-notice", reason === null ? null : reasonId, problemDetailId]
    .filter((id): id is string => id !== null)
    .join(" ");
  const recorded = (value: string | null) => (
    <dd title={value ?? undefined} className={value === null ? "home-session-missing" : undefined}>
      {value ?? T.notRecorded}
    </dd>
  );
  const activity = lastActivityText(session.lastEventAt);
  return (
    <li className="home-session" data-worktree-availability={session.worktreeAvailability}>
      <header className="home-session-head">
        <h3 className="home-session-name">{session.workstationName}</h3>
        <span className="badge home-session-badge">{T.restorableBadge}</span>
      </header>
      <dl className="home-session-facts">
        <div>
          <dt>{isPlainFolder(session) ? T.folderState : T.worktreeState}</dt>
          <dd>{availabilityText(session)}</dd>
        </div>
        <div>
          <dt>{T.folder}</dt>
          {recorded(session.folderPath)}
        </div>
        <div>
          <dt>{T.worktree}</dt>
          {recorded(session.worktreePath)}
        </div>
        <div>
          <dt>{T.branch}</dt>
          {recorded(session.branchName)}
        </div>
        <div>
          <dt>{T.lastActivity}</dt>
          <dd>{activity === T.noActivity ? activity : <time dateTime={session.lastEventAt ?? undefined}>{activity}</time>}</dd>
        </div>
      </dl>
      <ul className="home-session-chips">
        <li className="home-session-chip">{T.panels(session.panelCount)}</li>
        <li className="home-session-chip" data-highlight={session.unreadReportCount > 0 ? "true" : undefined}>
          {T.unread(session.unreadReportCount)}
        </li>
        {session.journalIssueCount > 0 && (
          <li className="home-session-chip" data-highlight="true">
            {T.journalIssues(session.journalIssueCount)}
          </li>
        )}
      </ul>
      {reason !== null && (
        <p id={reasonId} className="home-session-reason">
          {reason}
        </p>
      )}
      <button
        type="button"
        className="button button-primary"
        aria-label={T.resumeLabel(session.workstationName)}
        aria-busy={pending ? true : undefined}
        aria-describedby={describedBy}
        disabled={disabled}
        onClick={onResume}
      >
        {pending ? T.resuming : T.resume}
      </button>
    </li>
  );
}
