import { z } from "zod";

/** What the media page reads from the core, with the keys it relies on. */

export const keyStateSchema = z.object({
  hasStoredKey: z.boolean(),
  validatedAt: z.string().nullable(),
  canGenerate: z.boolean(),
  label: z.string().nullable(),
  creditRemaining: z.number().nullable(),
  creditLimit: z.number().nullable(),
  isFreeTier: z.boolean().nullable(),
});
export type KeyState = z.infer<typeof keyStateSchema>;

export const keyActionSchema = z.object({ succeeded: z.boolean(), detail: z.string(), key: keyStateSchema });
export type KeyAction = z.infer<typeof keyActionSchema>;

const mediaModelSchema = z.object({
  id: z.string(),
  name: z.string(),
  provider: z.string(),
  description: z.string(),
  kind: z.string(),
  priceText: z.string().nullable(),
});
export type MediaModel = z.infer<typeof mediaModelSchema>;

export const catalogSchema = z.object({ image: z.array(mediaModelSchema), video: z.array(mediaModelSchema) });
export type MediaCatalog = z.infer<typeof catalogSchema>;

export const selectionSchema = z.object({ image: z.array(z.string()), video: z.array(z.string()) });
export type MediaSelection = z.infer<typeof selectionSchema>;

export { imageStatusesSchema } from "../leaderboard/holders";

export const mediaKeys = {
  family: ["media"] as const,
  localTools: ["media", "localTools"] as const,
  keyState: ["media", "openRouterKeyState"] as const,
  catalog: ["media", "openRouterCatalog"] as const,
  selection: ["media", "openRouterSelection"] as const,
};

/** The key counts as valid when one is stored, it passed a test, and it can generate. */
export function isKeyValid(key: KeyState): boolean {
  return key.hasStoredKey && key.validatedAt !== null && key.canGenerate;
}
