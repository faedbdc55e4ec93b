import type { TooltipDetail } from "../controls/Tooltip";
import { entryOf } from "../state/tables";
import type { TerminalDescriptor } from "./descriptor";
import { paneTexts as T } from "./texts";

/** How a pane's footer tells its terminal's state; the conductor rail uses the same mapping. */
export type PaneState = "starting" | "playing" | "waiting" | "quiet" | "stopped";
export type Activity = "processing" | "starting" | "waiting" | "stopped";

type Readiness = Pick<TerminalDescriptor, "status" | "ready">;

/** The pane state of a status; "running" counts as starting until the CLI proved it is ready. */
export function paneStateOf({ status, ready }: Readiness): PaneState {
  switch (status) {
    case "running":
      return ready === false ? "starting" : "playing";
    case "idle":
      return "waiting";
    case "standby":
      return "quiet";
    case "closing":
    case "exited":
      return "stopped";
    default:
      return "starting";
  }
}

export const paneStateLabel = (state: PaneState): string => T.paneStates[state];

export function footerText(state: PaneState): string {
  return state === "playing" ? `${T.paneStates.playing} — ${T.playingFooterSuffix}` : T.paneStates[state];
}

export function activityOf({ status, ready }: Readiness): Activity {
  switch (status) {
    case "running":
      return ready === false ? "starting" : "processing";
    case "idle":
    case "standby":
      return "waiting";
    case "closing":
    case "exited":
      return "stopped";
    default:
      return "starting";
  }
}

export const activityLabel = (activity: Activity): string => T.activities[activity];

/** The tooltip of the status icon: the status, then whether the CLI proved it takes work. */
export function activityDescription({ status, ready }: Readiness): string {
  const base = entryOf(T.statusDescriptions, status) ?? "";
  if (ready === undefined || status === "closing" || status === "exited") return base;
  return `${base} ${ready ? T.readyProven : T.readyNotProven}`;
}

/**
 * A count written short: plain below 1000, else in k, m or b with one decimal below 100 of the unit (a
 * trailing ".0" dropped), moving up a unit when rounding reaches 1000.
 */
export function compactCount(value: number): string {
  const n = Math.max(0, Math.round(value));
  if (n < 1000) return String(n);
  const units: Array<[number, string]> = [
    [1e3, "k"],
    [1e6, "m"],
    [1e9, "b"],
  ];
  let unit = 0;
  while (unit < units.length - 1 && units[unit + 1]![0] <= n) unit += 1;
  let quotient = n / units[unit]![0];
  let decimals = quotient < 100 ? 1 : 0;
  let rounded = Number(quotient.toFixed(decimals));
  if (rounded >= 1000 && unit < units.length - 1) {
    unit += 1;
    quotient = n / units[unit]![0];
    decimals = 1;
    rounded = Number(quotient.toFixed(decimals));
  }
  return `${rounded.toFixed(decimals).replace(/\.0$/, "")}${units[unit]![1]}`;
}

/** A sum of US dollars as the pane writes it. */
export function moneyText(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value) || value < 0) return "USD —";
  if (value === 0) return "$0.00";
  if (value >= 1000) return `$${compactCount(value)}`;
  if (value < 0.01) {
    const decimals = Math.min(6, Math.max(3, 1 - Math.floor(Math.log10(value))));
    return `$${value.toFixed(decimals)}`;
  }
  return `$${value.toFixed(2)}`;
}

const groupDigits = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 0 });

export interface UsageTexts {
  badge: string;
  tokens: string;
  description: string;
}

export function usageTexts(usage: TerminalDescriptor["usage"]): UsageTexts {
  if (usage === undefined) {
    return { badge: "—", tokens: T.noTokens, description: `${T.noTokens}; ${T.costUnavailable}.` };
  }
  const tokens = T.tokensUsed(groupDigits.format(usage.totalTokens));
  const cost =
    usage.totalCostUsd === null || usage.totalCostUsd === undefined ? T.costUnavailable : T.costAccumulated(moneyText(usage.totalCostUsd));
  return { badge: compactCount(usage.totalTokens), tokens, description: `${tokens}; ${cost}.` };
}

/** The name of a leaderboard category, or its id when the categories do not have it. */
export function categoryName(categoryId: string, categories: readonly { id: string; name: string }[]): string {
  return categories.find((c) => c.id === categoryId)?.name ?? categoryId;
}

export function headingDescription(descriptor: TerminalDescriptor, category: string | null): string {
  const base = T.headingTerminal(descriptor.name);
  if (category === null) return base;
  const rank = descriptor.leaderboardRank === undefined ? "" : T.headingRank(descriptor.leaderboardRank);
  return `${base} ${T.headingCategory(category)}${rank}.`;
}

/** The answer of `terminal_git_checkout`, as the pane reads it. */
export type GitCheckout =
  | { state: "branch"; branchName: string; worktreePath: string }
  | { state: "detached-head"; headCommit: string; worktreePath: string }
  | { state: "no-repository" }
  | { state: "unavailable" }
  | { state: string; worktreePath: string };

export function checkoutDetails(workingDirectory: string | undefined, checkout: GitCheckout | null): TooltipDetail[] {
  if (workingDirectory === undefined) return [];
  const directory = { label: T.detailDirectory, value: workingDirectory };
  if (checkout === null) return [directory, { label: T.detailGit, value: T.gitResolving }];
  if (checkout.state === "no-repository") return [directory, { label: T.detailGit, value: T.gitNoRepository }];
  if (checkout.state === "unavailable" || !("worktreePath" in checkout)) {
    return [directory, { label: T.detailGit, value: T.gitUnavailable }];
  }
  const branch =
    checkout.state === "branch" && "branchName" in checkout
      ? checkout.branchName
      : checkout.state === "detached-head" && "headCommit" in checkout
        ? T.detachedHead(checkout.headCommit)
        : T.headUnreadable;
  const rows = [
    { label: T.detailWorktree, value: checkout.worktreePath },
    { label: T.detailBranch, value: branch },
  ];
  return workingDirectory === checkout.worktreePath ? rows : [...rows, directory];
}

export function fallbackNotice(descriptor: TerminalDescriptor): string | null {
  const reason = descriptor.leaderboardFallbackReason;
  if (reason === undefined || reason === "") return null;
  return descriptor.leaderboardRank === undefined ? T.fallbackToDefault(reason) : T.routingAdjusted(reason);
}

export function linkErrorText(outcome: string): string {
  return entryOf(T.linkOutcomes, outcome) ?? T.linkOtherOutcome;
}
