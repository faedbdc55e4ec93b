import { z } from "zod";

/** What the MCP page reads from the core, with the keys it relies on. */

const placementSchema = z.union([
  z.object({ kind: z.literal("env"), variable: z.string() }),
  z.object({ kind: z.literal("header"), header: z.string() }),
]);
export type SecretPlacement = z.infer<typeof placementSchema>;

const secretDeclarationSchema = z.object({
  id: z.string(),
  label: z.string(),
  required: z.boolean(),
  placement: placementSchema,
});
export type SecretDeclaration = z.infer<typeof secretDeclarationSchema>;

const serverSchema = z.union([
  z.object({
    transport: z.literal("stdio"),
    command: z.string(),
    args: z.array(z.string()),
    env: z.record(z.string(), z.string()),
  }),
  z.object({ transport: z.literal("http"), url: z.string(), headers: z.record(z.string(), z.string()) }),
]);
export type McpServer = z.infer<typeof serverSchema>;

export const mcpEntrySchema = z.object({
  id: z.string(),
  name: z.string(),
  description: z.string(),
  source: z.string(),
  enabled: z.boolean(),
  requestOnly: z.boolean(),
  tags: z.array(z.string()),
  server: serverSchema.nullable(),
  authKind: z.string(),
  secrets: z.array(secretDeclarationSchema),
});
export type McpCatalogEntry = z.infer<typeof mcpEntrySchema>;
export const mcpListSchema = z.array(mcpEntrySchema);

const storedSecretSchema = secretDeclarationSchema
  .omit({ id: true })
  .extend({ secretId: z.string(), stored: z.boolean(), protection: z.string().nullable() });
export type StoredSecretView = z.infer<typeof storedSecretSchema>;

const credentialStateSchema = z.object({
  mcpId: z.string(),
  readiness: z.string(),
  missingSecretIds: z.array(z.string()),
  secrets: z.array(storedSecretSchema),
});
export type McpCredentialState = z.infer<typeof credentialStateSchema>;

export const credentialsSnapshotSchema = z.object({
  encryptionAvailable: z.boolean(),
  states: z.array(credentialStateSchema),
});
export type McpCredentialsSnapshot = z.infer<typeof credentialsSnapshotSchema>;

const oauthStateSchema = z.object({
  mcpId: z.string(),
  readiness: z.string(),
  cliId: z.string().nullable(),
  authorizedVia: z.string().nullable(),
  loginSupported: z.boolean(),
});
export type McpOAuthState = z.infer<typeof oauthStateSchema>;
export const oauthStatesSchema = z.object({ states: z.array(oauthStateSchema) });
export type McpOAuthStates = z.infer<typeof oauthStatesSchema>;

export const loginPhases = ["starting", "awaiting-authorization", "finishing"] as const;
export type LoginPhase = (typeof loginPhases)[number];
export const loginProgressSchema = z.object({
  mcpId: z.string(),
  phase: z.enum(loginPhases),
  authorizationUrl: z.string().optional(),
  output: z.string(),
});

export const loginOutcomes = ["authorized", "cancelled", "failed"] as const;
export type LoginOutcome = (typeof loginOutcomes)[number];
export const loginResultSchema = z.object({
  authorizationUrl: z.string().optional(),
  outcome: z.enum(loginOutcomes),
  message: z.string().nullable(),
  cleanupFailed: z.boolean(),
});

export const redirectResultSchema = z.object({ delivered: z.boolean() });

export const credentialsKey = ["mcpCredentials", "snapshot"] as const;
export const credentialsFamily = ["mcpCredentials"] as const;
export const oauthKey = ["mcpOAuth", "states"] as const;
export const oauthFamily = ["mcpOAuth"] as const;
