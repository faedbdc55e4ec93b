import { z } from "zod";
import { workstationOf, type WorkstationRecord } from "../shell/views";
import { commandFailureText, Holder, UnreadableAnswerError } from "../state/holder";
import { homeTexts as T } from "./texts";

const nullableText = z.string().nullable().optional().catch(null).transform((v) => v ?? null);
const count = z.number().int().nonnegative().catch(0);

/** One previous session, as the home reads it. */
export const sessionRecordSchema = z.object({
  sessionId: z.string().min(1),
  workstationName: z.string().catch(""),
  restorable: z.boolean(),
  restoreState: z.object({ kind: z.string(), reason: z.string().optional().catch(undefined) }).catch({ kind: "restorable" }),
  journalResumability: z.string().optional().catch(undefined),
  worktreeIssue: nullableText,
  workspaceMode: z.string().optional().catch(undefined),
  worktreeAvailability: z.string().catch("available"),
  folderPath: nullableText,
  worktreePath: nullableText,
  branchName: nullableText,
  lastEventAt: nullableText,
  panelCount: count,
  unreadReportCount: count,
  journalIssueCount: count,
});

export type SessionRecord = z.infer<typeof sessionRecordSchema>;

/** The restorable sessions of an answer, in answer order; elements that are not sessions are skipped. */
export function restorableSessions(answer: unknown): SessionRecord[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .map((element) => sessionRecordSchema.safeParse(element))
    .filter((parsed) => parsed.success)
    .map((parsed) => parsed.data)
    .filter((session) => session.restorable);
}

export const isPlainFolder = (session: SessionRecord) => session.workspaceMode === "plain-folder";

export function availabilityText(session: SessionRecord): string {
  if (isPlainFolder(session)) return session.worktreeAvailability === "available" ? T.folderAvailable : T.folderMissing;
  if (session.worktreeAvailability === "available") return T.worktreeAvailable;
  return session.worktreeAvailability === "invalid" ? T.worktreeInvalid : T.worktreeMissing;
}

/** Why a session cannot be resumed, or null when it can (or when nothing is to be said). */
export function reasonLine(session: SessionRecord): string | null {
  if (session.restoreState.kind === "restorable") return null;
  const reason = session.restoreState.reason;
  let text: string;
  let withIssue = false;
  switch (reason) {
    case "discarded":
      text = T.reasons.discarded;
      break;
    case "journal-blocked":
      if (session.journalResumability !== "blocked") return null;
      text = T.reasons["journal-blocked"];
      break;
    case "folder-missing":
      text = T.reasons["folder-missing"];
      break;
    case "worktree-invalid":
      text = T.reasons["worktree-invalid"];
      withIssue = true;
      break;
    default:
      text = T.reasons.other;
      withIssue = true;
  }
  const issue = session.worktreeIssue?.trim() ?? "";
  return text + (withIssue && issue !== "" ? T.recordedIssue(issue) : "") + T.cannotResume;
}

const dateTime = new Intl.DateTimeFormat("pt-BR", { dateStyle: "medium", timeStyle: "short" });

/** The last activity as a medium pt-BR date with a short time; the fallback text when it is not a date. */
export function lastActivityText(lastEventAt: string | null): string {
  if (lastEventAt === null) return T.noActivity;
  const date = new Date(lastEventAt);
  return Number.isNaN(date.getTime()) ? T.noActivity : dateTime.format(date);
}

export interface SessionOps {
  listWorkstationSessions(): Promise<unknown>;
  restoreWorkstation(request: { sessionId: string }): Promise<unknown>;
}

export interface SessionsSnapshot {
  sessions: readonly SessionRecord[];
  isLoading: boolean;
  errorMessage: string | null;
  pendingSessionId: string | null;
}

/**
 * The home's previous sessions: loaded on mount and on demand (a late answer of an earlier load is
 * ignored), and resumed one at a time.
 */
export class SessionsState extends Holder<SessionsSnapshot> {
  private latestLoad = 0;

  constructor(
    private readonly ops: SessionOps,
    private readonly onRestored: (workstation: WorkstationRecord) => void,
  ) {
    super({ sessions: [], isLoading: true, errorMessage: null, pendingSessionId: null });
  }

  start(): void {
    void this.load();
  }

  async load(): Promise<void> {
    const number = ++this.latestLoad;
    this.update({ isLoading: true, errorMessage: null });
    try {
      const sessions = restorableSessions(await this.ops.listWorkstationSessions());
      if (number === this.latestLoad) this.update({ sessions, isLoading: false });
    } catch (error) {
      if (number === this.latestLoad) this.update({ sessions: [], errorMessage: commandFailureText(error, T.sessionsFailed), isLoading: false });
    }
  }

  async resume(sessionId: string): Promise<void> {
    if (this.getSnapshot().pendingSessionId !== null) return;
    this.update({ pendingSessionId: sessionId, errorMessage: null });
    try {
      // The session leaves the list only for a workstation the shell can show; any other answer is a failure.
      const workstation = workstationOf(await this.ops.restoreWorkstation({ sessionId }));
      if (workstation === null) throw new UnreadableAnswerError("workstation_restore");
      this.update({ sessions: this.getSnapshot().sessions.filter((s) => s.sessionId !== sessionId) });
      if (!this.isDisposed) this.onRestored(workstation);
    } catch (error) {
      this.update({ errorMessage: commandFailureText(error, T.resumeFailed) });
    } finally {
      this.update({ pendingSessionId: null });
    }
  }
}
