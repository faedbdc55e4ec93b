import { z } from "zod";
import type { TravikBridge } from "../../bridge/bridge";
import { travik } from "../../bridge/access";
import { CLI_IDS } from "../../catalogue/cli-catalogue";
import { Holder, holderMessage, readAnswer, useHolder } from "../../state/holder";
import { entryOf } from "../../state/tables";
import type { OrchestratorModelPreference } from "../model-picker/entries";
import { cliConfigTexts as T } from "./texts";

/**
 * The small state holders of the CLI settings. Each belongs to the screen that mounts it, loads once on
 * mount, shows a change at once, sends it to the core and adopts the core's answer.
 */

const cliIdList = z.array(z.string());
const allowedModelsSchema = z.record(z.string(), z.array(z.string()));
const preferenceSchema = z.object({ cliId: z.string(), model: z.string() }).nullable();

/** The new enabled list: the current one with `cliId` added or removed, in catalogue order, unknown ids dropped. */
export function nextEnabledClis(current: readonly string[], cliId: string, enabled: boolean): string[] {
  const set = new Set(current);
  if (enabled) set.add(cliId);
  else set.delete(cliId);
  return CLI_IDS.filter((id) => set.has(id));
}

export interface EnabledClisSnapshot {
  enabledCliIds: readonly string[];
  isLoading: boolean;
  errorMessage: string | null;
}

/** `EnabledClisState`: the CLIs the leaderboard routing may open panels in. Answers apply as they arrive. */
export class EnabledClisState extends Holder<EnabledClisSnapshot> {
  constructor(private readonly bridge: Pick<TravikBridge, "getEnabledClis" | "setEnabledClis">) {
    super({ enabledCliIds: [], isLoading: true, errorMessage: null });
  }

  start(): void {
    void this.load();
  }

  async load(): Promise<void> {
    try {
      this.update({ enabledCliIds: readAnswer(cliIdList, await this.bridge.getEnabledClis(), "settings_get_enabled_clis") });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.enabledLoadFailed) });
    } finally {
      this.update({ isLoading: false });
    }
  }

  async setCliEnabled(cliId: string, enabled: boolean): Promise<void> {
    const cliIds = nextEnabledClis(this.getSnapshot().enabledCliIds, cliId, enabled);
    this.update({ enabledCliIds: cliIds, errorMessage: null });
    try {
      this.update({
        enabledCliIds: readAnswer(cliIdList, await this.bridge.setEnabledClis({ cliIds }), "settings_set_enabled_clis"),
      });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.enabledSaveFailed) });
    }
  }
}

export type AllowedModels = Readonly<Record<string, readonly string[]>>;

/** The models a CLI may use; an empty list (every model) for a CLI the map does not name. */
export const allowedModelsOf = (map: AllowedModels, cliId: string): readonly string[] => entryOf(map, cliId) ?? [];

export interface AllowedModelsSnapshot {
  allowedModelsByCliId: AllowedModels;
  isLoading: boolean;
  errorMessage: string | null;
}

/**
 * `AllowedModelsState`: the models each CLI may use (a missing or empty list allows every model). Saves may
 * overlap: only the latest save's answer or rollback changes what is shown, while every answer becomes the
 * last confirmed map.
 */
export class AllowedModelsState extends Holder<AllowedModelsSnapshot> {
  private confirmed: AllowedModels = {};
  private latestSave = 0;

  constructor(private readonly bridge: Pick<TravikBridge, "getAllowedModels" | "setAllowedModels">) {
    super({ allowedModelsByCliId: {}, isLoading: true, errorMessage: null });
  }

  start(): void {
    void this.load();
  }

  async load(): Promise<void> {
    try {
      this.confirmed = readAnswer(allowedModelsSchema, await this.bridge.getAllowedModels(), "settings_get_allowed_models");
      this.update({ allowedModelsByCliId: this.confirmed });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.allowedLoadFailed) });
    } finally {
      this.update({ isLoading: false });
    }
  }

  async setAllowedModels(cliId: string, models: readonly string[]): Promise<void> {
    const number = ++this.latestSave;
    this.update({
      allowedModelsByCliId: { ...this.getSnapshot().allowedModelsByCliId, [cliId]: [...models] },
      errorMessage: null,
    });
    try {
      const answer = await this.bridge.setAllowedModels({ cliId, models: [...models] });
      this.confirmed = readAnswer(allowedModelsSchema, answer, "settings_set_allowed_models");
      if (number === this.latestSave) this.update({ allowedModelsByCliId: this.confirmed });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.allowedSaveFailed) });
      if (number === this.latestSave) this.update({ allowedModelsByCliId: this.confirmed });
    }
  }
}

export interface OrchestratorModelSnapshot {
  orchestratorModel: OrchestratorModelPreference | null;
  isLoading: boolean;
  errorMessage: string | null;
}

/** `OrchestratorModelState`: the model pinned as the orchestrator's default, or none. */
export class OrchestratorModelState extends Holder<OrchestratorModelSnapshot> {
  constructor(private readonly bridge: Pick<TravikBridge, "getOrchestratorModel" | "setOrchestratorModel">) {
    super({ orchestratorModel: null, isLoading: true, errorMessage: null });
  }

  start(): void {
    void this.load();
  }

  async load(): Promise<void> {
    try {
      this.update({
        orchestratorModel: readAnswer(preferenceSchema, await this.bridge.getOrchestratorModel(), "settings_get_orchestrator_model"),
      });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.orchestratorLoadFailed) });
    } finally {
      this.update({ isLoading: false });
    }
  }

  /** Pins (cliId, model), or unpins it when it is the pinned one. */
  async toggle(cliId: string, model: string): Promise<void> {
    const pinned = this.getSnapshot().orchestratorModel;
    const preference = pinned !== null && pinned.cliId === cliId && pinned.model === model ? null : { cliId, model };
    this.update({ orchestratorModel: preference, errorMessage: null });
    try {
      this.update({
        orchestratorModel: readAnswer(
          preferenceSchema,
          await this.bridge.setOrchestratorModel({ preference }),
          "settings_set_orchestrator_model",
        ),
      });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.orchestratorSaveFailed) });
    }
  }
}

export function useEnabledClisState(): [EnabledClisSnapshot, EnabledClisState] {
  return useHolder(() => new EnabledClisState(travik()), []);
}

export function useAllowedModelsState(): [AllowedModelsSnapshot, AllowedModelsState] {
  return useHolder(() => new AllowedModelsState(travik()), []);
}

export function useOrchestratorModelState(): [OrchestratorModelSnapshot, OrchestratorModelState] {
  return useHolder(() => new OrchestratorModelState(travik()), []);
}
