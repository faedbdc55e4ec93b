import { z } from "zod";
import type { TravikBridge } from "../../bridge/bridge";
import { travik } from "../../bridge/access";
import { Holder, holderMessage, readAnswer, useHolder } from "../../state/holder";
import { categoriesSchema, type LeaderboardCategory } from "./categories";
import { leaderboardTexts as T } from "./texts";

export interface LeaderboardCategoriesSnapshot {
  categories: readonly LeaderboardCategory[];
  isLoading: boolean;
  errorMessage: string | null;
}

/** `LeaderboardCategoriesState`: the leaderboard's categories, read once when the owning screen mounts. */
export class LeaderboardCategoriesState extends Holder<LeaderboardCategoriesSnapshot> {
  constructor(private readonly bridge: Pick<TravikBridge, "listLeaderboardCategories">) {
    super({ categories: [], isLoading: true, errorMessage: null });
  }

  start(): void {
    void this.load();
  }

  async load(): Promise<void> {
    try {
      this.update({
        categories: readAnswer(categoriesSchema, await this.bridge.listLeaderboardCategories(), "leaderboard_categories"),
      });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.categoriesFailed) });
    } finally {
      this.update({ isLoading: false });
    }
  }
}

export const imageStatusesSchema = z.array(
  z.object({ id: z.string(), installed: z.boolean(), authenticated: z.boolean(), detail: z.string().optional() }),
);
export type ImageToolStatus = z.infer<typeof imageStatusesSchema>[number];

export interface ImageToolStatusesSnapshot {
  statuses: readonly ImageToolStatus[];
  isLoading: boolean;
  errorMessage: string | null;
}

/** `ImageToolStatusesState`: the local image tools' probe results, read once when the owning screen mounts. */
export class ImageToolStatusesState extends Holder<ImageToolStatusesSnapshot> {
  constructor(private readonly bridge: Pick<TravikBridge, "listImageCliStatuses">) {
    super({ statuses: [], isLoading: true, errorMessage: null });
  }

  start(): void {
    void this.load();
  }

  async load(): Promise<void> {
    try {
      this.update({ statuses: readAnswer(imageStatusesSchema, await this.bridge.listImageCliStatuses(), "image_cli_statuses") });
    } catch (error) {
      this.update({ errorMessage: holderMessage(error, T.imageToolsFailed) });
    } finally {
      this.update({ isLoading: false });
    }
  }
}

export function useLeaderboardCategoriesState(): LeaderboardCategoriesSnapshot {
  const [snapshot]: [LeaderboardCategoriesSnapshot, LeaderboardCategoriesState] = useHolder(
    () => new LeaderboardCategoriesState(travik()),
    [],
  );
  return snapshot;
}

export function useImageToolStatusesState(): ImageToolStatusesSnapshot {
  const [snapshot]: [ImageToolStatusesSnapshot, ImageToolStatusesState] = useHolder(
    () => new ImageToolStatusesState(travik()),
    [],
  );
  return snapshot;
}
