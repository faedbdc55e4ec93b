import { CLI_IDS } from "../catalogue/cli-catalogue";
import { Holder, holderMessage, readAnswer } from "../state/holder";
import type { DetectionState } from "./diagnosis";
import {
  cliValidationListSchema,
  cliValidationSchema,
  defaultCliSchema,
  environmentDiagnosticsSchema,
  type CliStatus,
  type CliValidation,
  type EnvironmentDiagnostics,
} from "./records";
import { cliValidationTexts as T } from "./texts";

/** The bridge members the validation state calls; `window.travik` has them all. */
export interface CliValidationOps {
  getEnvironmentDiagnostics(request: { refresh: boolean }): Promise<unknown>;
  validateClis(): Promise<unknown>;
  revalidateCli(request: { cliId: string }): Promise<unknown>;
  getDefaultCli(): Promise<unknown>;
  setDefaultCli(cliId: string): Promise<unknown>;
}

export interface CliValidationSnapshot {
  /** In the order last answered. */
  validations: readonly CliValidation[];
  validatingCliIds: ReadonlySet<string>;
  defaultCliId: string | null;
  environmentDiagnostics: EnvironmentDiagnostics | null;
  detectionState: DetectionState;
  errorMessage: string | null;
  /** The status of every validation, in the same order. */
  statuses: readonly CliStatus[];
}

const INITIAL: CliValidationSnapshot = {
  validations: [],
  validatingCliIds: new Set(),
  defaultCliId: null,
  environmentDiagnostics: null,
  detectionState: "idle",
  errorMessage: null,
  statuses: [],
};

const statusesOf = (validations: readonly CliValidation[]) => validations.map((v) => v.status);

/**
 * `CliValidationState`: which CLIs are installed and validated, the default CLI and where the programs were
 * searched. A screen that mounts it starts one full run; `refresh` re-checks everything with fresh
 * diagnostics; `revalidate` re-checks one CLI; `selectDefault` saves the default CLI.
 *
 * At most one full run at a time: a second one asked meanwhile is dropped, and single revalidations are
 * refused while it runs. Revalidations of different CLIs may overlap; one of a CLI being validated is refused.
 */
export class CliValidationState extends Holder<CliValidationSnapshot> {
  private fullRunInFlight = false;

  constructor(private readonly ops: CliValidationOps) {
    super(INITIAL);
  }

  start(): void {
    void this.runFull(false);
  }

  /** The re-check: diagnostics with `refresh` true and every CLI validated again. */
  refresh(): Promise<void> {
    return this.runFull(true);
  }

  async runFull(refresh: boolean): Promise<void> {
    if (this.fullRunInFlight || this.isDisposed) return;
    this.fullRunInFlight = true;
    this.update({ validatingCliIds: new Set(CLI_IDS), detectionState: "loading", errorMessage: null });
    try {
      const diagnostics = await this.readDiagnostics(refresh);
      const [validations, defaultCliId] = await Promise.all([
        refresh
          ? Promise.all(CLI_IDS.map((cliId) => this.ops.revalidateCli({ cliId }))).then((answers) =>
              answers.map((answer) => readAnswer(cliValidationSchema, answer, "cli_revalidate")),
            )
          : this.ops.validateClis().then((answer) => readAnswer(cliValidationListSchema, answer, "cli_validate")),
        this.ops.getDefaultCli().then((answer) => readAnswer(defaultCliSchema, answer, "cli_get_default")),
      ]);
      this.update({
        environmentDiagnostics: diagnostics,
        validations,
        statuses: statusesOf(validations),
        defaultCliId,
        detectionState: "ready",
      });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.validationFailed), detectionState: "error" });
    } finally {
      this.fullRunInFlight = false;
      this.update({ validatingCliIds: new Set() });
    }
  }

  async revalidate(cliId: string): Promise<void> {
    if (this.fullRunInFlight || this.isDisposed || this.getSnapshot().validatingCliIds.has(cliId)) return;
    this.update({ validatingCliIds: new Set([...this.getSnapshot().validatingCliIds, cliId]), errorMessage: null });
    try {
      const diagnostics = await this.readDiagnostics(true);
      if (diagnostics !== null) this.update({ environmentDiagnostics: diagnostics });
      const validation = readAnswer(cliValidationSchema, await this.ops.revalidateCli({ cliId }), "cli_revalidate");
      const current = this.getSnapshot().validations;
      const validations = current.some((v) => v.cliId === validation.cliId)
        ? current.map((v) => (v.cliId === validation.cliId ? validation : v))
        : [...current, validation];
      this.update({ validations, statuses: statusesOf(validations), detectionState: "ready" });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.validationFailed) });
    } finally {
      const remaining = new Set(this.getSnapshot().validatingCliIds);
      remaining.delete(cliId);
      this.update({ validatingCliIds: remaining });
    }
  }

  /** Saves the default CLI; only a successful save changes the shown default. */
  async selectDefault(cliId: string): Promise<void> {
    try {
      await this.ops.setDefaultCli(cliId);
      this.update({ defaultCliId: cliId });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.defaultSaveFailed) });
    }
  }

  /** The diagnostics, or null when asking failed: a failure here is never shown. */
  private async readDiagnostics(refresh: boolean): Promise<EnvironmentDiagnostics | null> {
    try {
      return readAnswer(environmentDiagnosticsSchema, await this.ops.getEnvironmentDiagnostics({ refresh }), "environment_diagnostics");
    } catch {
      return null;
    }
  }
}

/** True while the detection has not finished its first or current full run ("idle" or "loading"). */
export const isDetecting = (state: DetectionState) => state === "idle" || state === "loading";
