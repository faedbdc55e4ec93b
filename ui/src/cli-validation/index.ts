import { useHolder } from "../state/holder";
import { travik } from "../bridge/access";
import { CliValidationState, type CliValidationSnapshot } from "./validation-state";

export { cliAvailabilityDiagnosis, type CliAvailabilityDiagnosis, type DetectionState } from "./diagnosis";
export type { CliStatus, CliValidation, EnvironmentDiagnostics, ValidationStep } from "./records";
export { SearchedDirectoriesDisclosure } from "./SearchedDirectoriesDisclosure";
export { cliValidationTexts } from "./texts";
export { CliValidationState, isDetecting, type CliValidationOps, type CliValidationSnapshot } from "./validation-state";

/** The calling screen's own `CliValidationState` over the page's bridge; its full run starts on mount. */
export function useCliValidationState(): [CliValidationSnapshot, CliValidationState] {
  return useHolder(() => new CliValidationState(travik()), []);
}
