import { z } from "zod";

const optionalText = z.string().optional().catch(undefined);

/**
 * A terminal as the shell describes it (its wire form), with the keys the page reads. Unknown keys are
 * dropped; an optional key of the wrong type is left out rather than refusing the whole descriptor.
 */
export const terminalDescriptorSchema = z.object({
  id: z.string().min(1),
  name: z.string().catch(""),
  role: z.string().catch("subagent"),
  status: z.string(),
  ready: z.boolean().optional().catch(undefined),
  awaitingHuman: z.boolean().optional().catch(undefined),
  workstationId: optionalText,
  workingDirectory: optionalText,
  cliId: optionalText,
  model: optionalText,
  effort: optionalText,
  resolvedDefaultModel: optionalText,
  resolvedDefaultEffort: optionalText,
  imageCliId: optionalText,
  leaderboardCategoryId: optionalText,
  leaderboardRank: z.number().optional().catch(undefined),
  leaderboardFallbackReason: optionalText,
  usage: z
    .object({ totalTokens: z.number().catch(0), totalCostUsd: z.number().nullable().optional().catch(null) })
    .optional()
    .catch(undefined),
});

export type TerminalDescriptor = z.infer<typeof terminalDescriptorSchema>;

/** A descriptor read from anything the page received, or null when it is not one. */
export function readDescriptor(value: unknown): TerminalDescriptor | null {
  const parsed = terminalDescriptorSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

/** The descriptors of a list answer; elements that are not descriptors are skipped. */
export function readDescriptors(value: unknown): TerminalDescriptor[] {
  if (!Array.isArray(value)) return [];
  return value.map(readDescriptor).filter((d): d is TerminalDescriptor => d !== null);
}
