import { travik } from "../bridge/access";
import { useHolder } from "../state/holder";
import {
  CustomProfileModelsState,
  defaultProfileOps,
  DevelopmentProfileState,
  workstationProfileOps,
  type CustomProfileModelsSnapshot,
  type DevelopmentProfileSnapshot,
} from "./profile-state";

/** The calling screen's own holder of the global default profile. */
export function useDefaultProfileState(): [DevelopmentProfileSnapshot, DevelopmentProfileState] {
  return useHolder(() => new DevelopmentProfileState(defaultProfileOps(travik())), []);
}

/** The calling screen's own holder of one workstation's profile; read again when the id changes. */
export function useWorkstationProfileState(workstationId: string): [DevelopmentProfileSnapshot, DevelopmentProfileState] {
  return useHolder(() => new DevelopmentProfileState(workstationProfileOps(travik(), workstationId)), [workstationId]);
}

/** The calling screen's own holder of the global Custom selection. */
export function useCustomProfileModelsState(): [CustomProfileModelsSnapshot, CustomProfileModelsState] {
  return useHolder(() => new CustomProfileModelsState(travik()), []);
}
