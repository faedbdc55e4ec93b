import { z } from "zod";
import type { ProfileId } from "../profiles/profiles";
import { workstationOf, type WorkstationRecord } from "../shell/views";
import { commandFailureText, Holder, readAnswer, UnreadableAnswerError } from "../state/holder";
import { creationTexts as T } from "./texts";

export const CREATION_TIMEOUT_MS = 130_000;

/** The creation did not answer in time; its request is not withdrawn, and a late answer is ignored. */
export class WorkstationCreationTimeoutError extends Error {
  constructor() {
    super(T.createTimeout);
    this.name = "WorkstationCreationTimeoutError";
  }
}

/** What the native folder picker gave: null when the user cancelled it. */
export const folderChoiceSchema = z
  .object({
    folderPath: z.string().min(1),
    suggestedName: z.string(),
    workspaceMode: z.enum(["git-worktree", "plain-folder"]),
  })
  .nullable();

export type FolderChoice = NonNullable<z.infer<typeof folderChoiceSchema>>;

export interface CreationOps {
  chooseWorkstationFolder(): Promise<unknown>;
  createWorkstation(request: { folderPath: string; baseBranch?: string; profileId?: ProfileId }): Promise<unknown>;
}

export interface CreationSnapshot {
  step: "pick" | "confirm" | "creating";
  selection: FolderChoice | null;
  errorMessage: string | null;
  baseBranch: string;
  /** The profile the user picked in the form, or null before any pick. */
  picked: ProfileId | null;
}

const START: CreationSnapshot = { step: "pick", selection: null, errorMessage: null, baseBranch: "main", picked: null };

/**
 * The new-workstation form's state: pick a folder, confirm how it is used, create. Every create, cancel and
 * dismissal moves a counter on, and an answer counts only while the counter still has the value it had when
 * its request was sent; a creation that does not answer within 130 seconds fails with a time-out.
 */
export class CreationState extends Holder<CreationSnapshot> {
  private counter = 0;

  constructor(
    private readonly ops: CreationOps,
    private readonly onCreated: (workstation: WorkstationRecord) => void,
    private readonly onDismissed: () => void,
  ) {
    super(START);
  }

  start(): void {}

  canCreate(): boolean {
    const { selection, step, baseBranch } = this.getSnapshot();
    if (selection === null || step === "creating") return false;
    return selection.workspaceMode !== "git-worktree" || baseBranch.trim() !== "";
  }

  setBaseBranch(baseBranch: string): void {
    this.update({ baseBranch });
  }

  pick(profileId: ProfileId): void {
    this.update({ picked: profileId });
  }

  async chooseFolder(): Promise<void> {
    try {
      const choice = readAnswer(folderChoiceSchema, await this.ops.chooseWorkstationFolder(), "workstation_choose_folder");
      if (choice === null) return;
      this.update({ step: "confirm", selection: choice, errorMessage: null });
    } catch (error) {
      const { selection } = this.getSnapshot();
      this.update({ step: selection === null ? "pick" : "confirm", errorMessage: commandFailureText(error, T.folderFailed) });
    }
  }

  /** Sends the creation with the profile the form decided (none while the default is still loading). */
  async create(profileId: ProfileId | undefined): Promise<void> {
    const { selection, baseBranch } = this.getSnapshot();
    if (selection === null || !this.canCreate()) return;
    const number = ++this.counter;
    this.update({ step: "creating", errorMessage: null });
    const request: { folderPath: string; baseBranch?: string; profileId?: ProfileId } = { folderPath: selection.folderPath };
    if (selection.workspaceMode === "git-worktree") request.baseBranch = baseBranch.trim();
    if (profileId !== undefined) request.profileId = profileId;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new WorkstationCreationTimeoutError()), CREATION_TIMEOUT_MS);
    });
    try {
      const answer = await Promise.race([this.ops.createWorkstation(request), timeout]);
      if (number !== this.counter || this.isDisposed) return;
      // An answer without a workstation the shell can show is a failure: the form must not wait on it.
      const workstation = workstationOf(answer);
      if (workstation === null) throw new UnreadableAnswerError("workstation_create");
      this.onCreated(workstation);
    } catch (error) {
      if (number !== this.counter) return;
      this.update({ step: "confirm", errorMessage: commandFailureText(error, T.createFailed) });
    } finally {
      clearTimeout(timer);
    }
  }

  /** Back to the start; a creation in flight no longer counts. */
  cancel(): void {
    this.counter += 1;
    this.update(START);
  }

  /** Ends the draft view; a creation in flight no longer counts. */
  dismiss(): void {
    this.counter += 1;
    this.onDismissed();
  }
}
