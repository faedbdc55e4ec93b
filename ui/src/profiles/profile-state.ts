import type { TravikBridge } from "../bridge/bridge";
import { Holder, holderMessage } from "../state/holder";
import {
  customProfileModelsSchema,
  DEFAULT_PROFILE_ID,
  isProfileId,
  type CustomProfileModels,
  type ModelConfiguration,
  type ProfileId,
} from "./profiles";
import { profileTexts as T } from "./texts";

/** Where one development profile is read and written: the global default, or one workstation's. */
export interface DevelopmentProfileOps {
  read(): Promise<unknown>;
  write(profileId: ProfileId): Promise<unknown>;
}

export function defaultProfileOps(bridge: TravikBridge): DevelopmentProfileOps {
  return {
    read: () => bridge.readDefaultDevelopmentProfile(),
    write: (profileId) => bridge.writeDefaultDevelopmentProfile({ profileId }),
  };
}

export function workstationProfileOps(bridge: TravikBridge, workstationId: string): DevelopmentProfileOps {
  return {
    read: () => bridge.readDevelopmentProfile({ workstationId }),
    write: (profileId) => bridge.writeDevelopmentProfile({ workstationId, profileId }),
  };
}

export interface DevelopmentProfileSnapshot {
  profileId: ProfileId;
  isLoading: boolean;
  errorMessage: string | null;
}

/**
 * `DevelopmentProfileState`: one profile, loaded on mount. A choice shows at once and is then written; an
 * answer that is not one of the three profiles is never adopted. Answers apply in arrival order.
 */
export class DevelopmentProfileState extends Holder<DevelopmentProfileSnapshot> {
  constructor(private readonly ops: DevelopmentProfileOps) {
    super({ profileId: DEFAULT_PROFILE_ID, isLoading: true, errorMessage: null });
  }

  start(): void {
    void this.load();
  }

  async load(): Promise<void> {
    try {
      this.adopt(await this.ops.read());
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.profileLoadFailed) });
    } finally {
      this.update({ isLoading: false });
    }
  }

  async choose(profileId: ProfileId): Promise<void> {
    this.update({ profileId, errorMessage: null });
    try {
      this.adopt(await this.ops.write(profileId));
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.profileSaveFailed) });
    }
  }

  private adopt(answer: unknown): void {
    if (isProfileId(answer)) this.update({ profileId: answer });
    else this.update({ errorMessage: T.unrecognisedProfile });
  }
}

/** The bridge members the Custom selection holder calls. */
export interface CustomProfileModelsOps {
  readCustomProfileModels(): Promise<unknown>;
  writeCustomProfileModels(request: { cliId: string; models: ModelConfiguration[] }): Promise<unknown>;
}

export interface CustomProfileModelsSnapshot {
  selectedModelsByCliId: CustomProfileModels;
  isLoading: boolean;
  errorMessage: string | null;
}

/**
 * `CustomProfileModelsState`: the global Custom selection. Writes may overlap: each carries a number, and
 * only the latest one's answer or rollback changes what is shown, while every valid answer becomes the last
 * confirmed selection.
 */
export class CustomProfileModelsState extends Holder<CustomProfileModelsSnapshot> {
  private confirmed: CustomProfileModels = {};
  private latestWrite = 0;

  constructor(private readonly ops: CustomProfileModelsOps) {
    super({ selectedModelsByCliId: {}, isLoading: true, errorMessage: null });
  }

  start(): void {
    void this.load();
  }

  async load(): Promise<void> {
    try {
      const parsed = customProfileModelsSchema.safeParse(await this.ops.readCustomProfileModels());
      if (parsed.success) {
        this.confirmed = parsed.data;
        this.update({ selectedModelsByCliId: parsed.data });
      } else {
        this.update({ errorMessage: T.unrecognisedSelection });
      }
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.selectionLoadFailed) });
    } finally {
      this.update({ isLoading: false });
    }
  }

  /** Sets the configurations of one CLI. */
  async setConfigurations(cliId: string, configurations: readonly ModelConfiguration[]): Promise<void> {
    const number = ++this.latestWrite;
    const models = configurations.map((c) => ({ model: c.model, effort: c.effort }));
    this.update({
      selectedModelsByCliId: { ...this.getSnapshot().selectedModelsByCliId, [cliId]: models },
      errorMessage: null,
    });
    try {
      const parsed = customProfileModelsSchema.safeParse(await this.ops.writeCustomProfileModels({ cliId, models }));
      if (!parsed.success) {
        this.update({ errorMessage: T.unrecognisedSelection });
        return;
      }
      this.confirmed = parsed.data;
      if (number === this.latestWrite) this.update({ selectedModelsByCliId: parsed.data });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.selectionSaveFailed) });
      if (number === this.latestWrite) this.update({ selectedModelsByCliId: this.confirmed });
    }
  }
}
