import { allProgramNames, cliAdapter, MIN_INSTALLED_CLIS_TO_CREATE, programNamesOf } from "../catalogue/cli-catalogue";
import type { CliStatus, CliValidation } from "./records";
import { cliValidationTexts as T } from "./texts";

/** Where the detection of the CLIs stands: before its first run, running, done, or failed. */
export type DetectionState = "idle" | "loading" | "ready" | "error";

/** Why no workstation can be created right now, and what the screen offers about it. */
export interface CliAvailabilityDiagnosis {
  headline: string;
  detail: string;
  showsSearchedDirectories: boolean;
  showsCliConfigAction: boolean;
}

export interface DiagnosisInput {
  detectionState: DetectionState;
  statuses: readonly CliStatus[];
  validations: readonly CliValidation[];
  defaultCliId: string | null;
  detectionErrorMessage: string | null;
}

const displayNameOf = (cliId: string) => cliAdapter(cliId)?.displayName ?? cliId;

/**
 * The diagnosis of the CLIs' availability: null while detecting and when nothing stands in the way, else the
 * first problem found, in this order: the detection failed, nothing is installed, the default CLI is not
 * validated, its program is missing, no default was chosen.
 */
export function cliAvailabilityDiagnosis(input: DiagnosisInput): CliAvailabilityDiagnosis | null {
  const { detectionState, statuses, validations, defaultCliId, detectionErrorMessage } = input;
  if (detectionState === "idle" || detectionState === "loading") return null;
  if (detectionErrorMessage !== null && detectionErrorMessage !== "") {
    return {
      headline: T.detectionFailedHeadline,
      detail: detectionErrorMessage,
      showsSearchedDirectories: false,
      showsCliConfigAction: false,
    };
  }
  if (statuses.filter((status) => status.installed).length < MIN_INSTALLED_CLIS_TO_CREATE) {
    return {
      headline: T.noneInstalledHeadline,
      detail: T.noneInstalledDetail(MIN_INSTALLED_CLIS_TO_CREATE, allProgramNames()),
      showsSearchedDirectories: true,
      showsCliConfigAction: false,
    };
  }
  if (defaultCliId !== null) {
    const validation = validations.find((v) => v.cliId === defaultCliId);
    if (validation !== undefined && !validation.usable) {
      const failed = validation.steps.find((step) => step.state === "failed");
      const detail = failed === undefined ? "" : [failed.detail, failed.action ?? ""].filter((t) => t !== "").join(" ");
      return {
        headline: T.defaultNotValidatedHeadline(displayNameOf(defaultCliId)),
        detail,
        showsSearchedDirectories: failed?.id === "binary",
        showsCliConfigAction: true,
      };
    }
    const status = statuses.find((s) => s.id === defaultCliId);
    if (status !== undefined && !status.installed) {
      return {
        headline: T.defaultMissingHeadline(displayNameOf(defaultCliId)),
        detail: T.defaultMissingDetail(programNamesOf(defaultCliId)),
        showsSearchedDirectories: true,
        showsCliConfigAction: true,
      };
    }
    return null;
  }
  return {
    headline: T.noDefaultHeadline,
    detail: T.noDefaultDetail,
    showsSearchedDirectories: false,
    showsCliConfigAction: true,
  };
}
