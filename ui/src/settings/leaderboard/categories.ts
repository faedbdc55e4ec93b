import { z } from "zod";

/**
 * The leaderboard categories as the core answers them, with the keys the page reads. The page shows what it
 * receives: a category that breaks the capture's rules is not repaired here.
 */

const costSchema = z.object({ usdPerTask: z.number(), source: z.string() });

const variantSchema = z.object({ effort: z.string().nullable(), cost: costSchema.nullable().optional() });

const candidateSchema = z.object({
  rank: z.number(),
  label: z.string(),
  cost: costSchema.nullable().optional(),
  variants: z.array(variantSchema).optional(),
  cli: z.object({ cliId: z.string(), model: z.string(), effort: z.string().nullable() }).nullable(),
  imageCli: z.object({ imageCliId: z.string(), model: z.string() }).nullable().optional(),
});

const categorySchema = z.object({
  id: z.string(),
  signal: z.string(),
  name: z.string(),
  description: z.string(),
  top: z.array(candidateSchema),
});

export const categoriesSchema = z.array(categorySchema);

export type LeaderboardCost = z.infer<typeof costSchema>;
export type LeaderboardCandidate = z.infer<typeof candidateSchema>;
export type LeaderboardCategory = z.infer<typeof categorySchema>;
