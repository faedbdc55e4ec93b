import { z } from "zod";
import { CLI_IDS } from "../catalogue/cli-catalogue";
import { profileTexts as T } from "./texts";

/** The development profiles, in the order of every list of them. */
export const PROFILE_IDS = ["best", "efficiency", "custom"] as const;
export type ProfileId = (typeof PROFILE_IDS)[number];

/** The profile shown before anything is read and whenever an answer cannot be used. */
export const DEFAULT_PROFILE_ID: ProfileId = "best";

export function isProfileId(value: unknown): value is ProfileId {
  return PROFILE_IDS.some((id) => id === value);
}

export const profileLabel = (id: ProfileId): string => T.labels[id];
export const profileDescription = (id: ProfileId): string => T.descriptions[id];

/** The profiles as the options of a select. */
export const PROFILE_OPTIONS = PROFILE_IDS.map((id) => ({ value: id, label: T.labels[id] }));

/**
 * One configuration of the Custom selection: a model and its effort, or null for a model that runs at its
 * CLI's default. Both keys must be present; other keys are dropped.
 */
export const modelConfigurationSchema = z.object({
  model: z.string().min(1),
  effort: z.string().min(1).nullable(),
});

/** The Custom selection: per catalogue CLI (missing keys allowed, other keys refused) a list of configurations. */
export const customProfileModelsSchema = z.partialRecord(z.enum(CLI_IDS), z.array(modelConfigurationSchema));

export type ModelConfiguration = z.infer<typeof modelConfigurationSchema>;
export type CustomProfileModels = z.infer<typeof customProfileModelsSchema>;

/** How many configurations the selection holds over every CLI. */
export function configurationCount(selection: CustomProfileModels): number {
  return Object.values(selection).reduce((sum, list) => sum + (list?.length ?? 0), 0);
}

export const isSelectionEmpty = (selection: CustomProfileModels) => configurationCount(selection) === 0;

/**
 * The `profileId` a creation request carries: the user's pick; without one, the default as read (the
 * fallback when the read failed); none at all while the default is still loading.
 */
export function creationProfileId(
  picked: ProfileId | null,
  defaultProfile: { profileId: ProfileId; isLoading: boolean },
): ProfileId | undefined {
  if (picked !== null) return picked;
  return defaultProfile.isLoading ? undefined : defaultProfile.profileId;
}

/** The title-bar tooltip: what the selector decides, then each profile with a short text. */
export function selectorDescription(): string {
  const lines = PROFILE_IDS.map(
    (id) => `${T.labels[id]}: ${id === "custom" ? T.selectorCustomShort : T.descriptions[id]}`,
  );
  return [T.selectorIntro, ...lines].join(" ");
}
