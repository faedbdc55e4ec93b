import { effortsOfModel } from "../../catalogue/cli-catalogue";
import type { ModelConfiguration } from "../../profiles";
import type { LeaderboardCategory } from "../leaderboard/categories";
import { developmentProfileTexts as T } from "./texts";

/** The CLIs whose configurations are chosen one effort at a time. */
export const PER_EFFORT_CLIS: readonly string[] = ["claude", "codex"];

function candidatesOf(categories: readonly LeaderboardCategory[], cliId: string, model: string) {
  return categories.flatMap((category) =>
    category.top.filter((candidate) => candidate.cli !== null && candidate.cli.cliId === cliId && candidate.cli.model === model),
  );
}

/** The effort the capture runs a model at: that of its first candidate over the categories; null when none. */
export function captureEffort(categories: readonly LeaderboardCategory[], cliId: string, model: string): string | null {
  return candidatesOf(categories, cliId, model)[0]?.cli?.effort ?? null;
}

/** The price of one task of (model, effort) as the capture publishes it; null when no candidate gives one. */
export function captureCost(
  categories: readonly LeaderboardCategory[],
  cliId: string,
  model: string,
  effort: string | null,
): number | null {
  for (const candidate of candidatesOf(categories, cliId, model)) {
    const variants = candidate.variants ?? [{ effort: candidate.cli?.effort ?? null, cost: candidate.cost ?? null }];
    const variant = variants.find((v) => v.effort === effort);
    if (variant?.cost !== null && variant?.cost !== undefined) return variant.cost.usdPerTask;
  }
  return null;
}

const twoDecimals = new Intl.NumberFormat("pt-BR", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function costText(price: number | null): string {
  return price === null ? T.noPrice : T.pricePerTask(twoDecimals.format(price));
}

/** Configurations of listed models first, grouped in listing order; the others after, as they were. */
export function reorderConfigurations(configurations: readonly ModelConfiguration[], listing: readonly string[]): ModelConfiguration[] {
  const listed = listing.flatMap((model) => configurations.filter((c) => c.model === model));
  const rest = configurations.filter((c) => !listing.includes(c.model));
  return [...listed, ...rest];
}

const same = (a: ModelConfiguration, b: ModelConfiguration) => a.model === b.model && a.effort === b.effort;

/** Adds a configuration unless it is there already, and reorders. */
export function addConfiguration(
  configurations: readonly ModelConfiguration[],
  configuration: ModelConfiguration,
  listing: readonly string[],
): ModelConfiguration[] {
  if (configurations.some((c) => same(c, configuration))) return [...configurations];
  return reorderConfigurations([...configurations, configuration], listing);
}

/** The configuration a model's checkbox adds: the capture's effort when the CLI offers it, else none. */
export function configurationForModel(categories: readonly LeaderboardCategory[], cliId: string, model: string): ModelConfiguration {
  const effort = captureEffort(categories, cliId, model);
  return { model, effort: effort !== null && effortsOfModel(cliId, model).includes(effort) ? effort : null };
}

export function removeModel(configurations: readonly ModelConfiguration[], model: string): ModelConfiguration[] {
  return configurations.filter((c) => c.model !== model);
}

export function removeConfiguration(configurations: readonly ModelConfiguration[], configuration: ModelConfiguration): ModelConfiguration[] {
  return configurations.filter((c) => !same(c, configuration));
}

/** The distinct models of a CLI's configurations, in order. */
export function modelsOf(configurations: readonly ModelConfiguration[]): string[] {
  return Array.from(new Set(configurations.map((c) => c.model)));
}
