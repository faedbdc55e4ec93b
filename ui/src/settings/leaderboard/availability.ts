import { acceptsModelAndEffort, cliAdapter } from "../../catalogue/cli-catalogue";
import { imageTool } from "../../catalogue/image-tools";
import { entryOf } from "../../state/tables";
import type { LeaderboardCandidate, LeaderboardCost } from "./categories";
import { leaderboardTexts as T } from "./texts";

export type CandidateAvailability =
  | "available"
  | "cli-not-installed"
  | "no-cli-mapping"
  | "model-effort-rejected"
  | "model-disabled-by-user"
  | "image-tool-ready"
  | "image-tool-unauthenticated"
  | "image-tool-not-installed"
  | "image-tool-unknown"
  | "no-image-tool";

/** What the availability of a candidate is judged from, as known on this machine right now. */
export interface AvailabilityInputs {
  /** The CLI statuses of the last validation (empty until it answers). */
  cliStatuses: ReadonlyArray<{ id: string; installed: boolean }>;
  /** The user's allowed models per CLI (empty: every model allowed). */
  allowedModels: Readonly<Record<string, readonly string[]>>;
  /** The image tools' statuses (empty until they answer). */
  imageStatuses: ReadonlyArray<{ id: string; installed: boolean; authenticated: boolean }>;
}

export function candidateAvailability(candidate: LeaderboardCandidate, inputs: AvailabilityInputs): CandidateAvailability {
  if (candidate.imageCli !== undefined) {
    if (candidate.imageCli === null) return "no-image-tool";
    const toolId = candidate.imageCli.imageCliId;
    const status = inputs.imageStatuses.find((s) => s.id === toolId);
    if (status === undefined) return "image-tool-unknown";
    if (status.installed && status.authenticated) return "image-tool-ready";
    return status.installed ? "image-tool-unauthenticated" : "image-tool-not-installed";
  }
  const cli = candidate.cli;
  if (cli === null) return "no-cli-mapping";
  if (inputs.cliStatuses.find((s) => s.id === cli.cliId)?.installed !== true) return "cli-not-installed";
  const allowed = entryOf(inputs.allowedModels, cli.cliId);
  if (allowed === undefined || allowed.length === 0 || allowed.includes(cli.model)) {
    return acceptsModelAndEffort(cli.cliId, cli.model, cli.effort) ? "available" : "model-effort-rejected";
  }
  return "model-disabled-by-user";
}

/** The program that runs a candidate and, when there is one, its model part. */
export function programLine(candidate: LeaderboardCandidate): string {
  if (candidate.imageCli !== undefined && candidate.imageCli !== null) {
    const tool = candidate.imageCli;
    return `${imageTool(tool.imageCliId)?.displayName ?? tool.imageCliId} · ${tool.model}`;
  }
  const cli = candidate.cli;
  if (cli === null) return T.noProgram;
  const name = cliAdapter(cli.cliId)?.displayName ?? cli.cliId;
  return cli.effort === null ? `${name} · ${cli.model}` : `${name} · ${cli.model} · ${cli.effort}`;
}

/** US dollars in the Brazilian Portuguese currency format; two decimals, or up to four below a cent. */
export function formatUsdPerTask(amount: number): string {
  const small = amount < 0.01;
  return new Intl.NumberFormat("pt-BR", {
    style: "currency",
    currency: "USD",
    minimumFractionDigits: 2,
    maximumFractionDigits: small ? 4 : 2,
  }).format(amount);
}

export function costText(cost: LeaderboardCost | null | undefined): string {
  return cost === null || cost === undefined ? T.noCost : T.costPerTask(formatUsdPerTask(cost.usdPerTask));
}

export function costExplanation(cost: LeaderboardCost | null | undefined): string {
  return cost === null || cost === undefined ? T.noCostExplanation : T.costExplanation(cost.source);
}
