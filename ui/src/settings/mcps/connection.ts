import { cliAdapter, CLI_CATALOGUE } from "../../catalogue/cli-catalogue";
import type { McpCatalogEntry, McpCredentialState, McpOAuthState, SecretPlacement, StoredSecretView } from "./model";
import { mcpTexts as T } from "./texts";

export type McpConnection =
  | { kind: "prose-only" }
  | { kind: "browser-login"; connected: boolean; cliId: string | null; authorizedVia: string | null; loginSupported: boolean }
  | { kind: "ready-without-secret" }
  | { kind: "secret"; connected: boolean; secrets: StoredSecretView[]; missingLabels: string[] };

const PLACEHOLDER = /\$\{travik\.secret:([A-Z][A-Z0-9_]*)\}/g;

/**
 * The secrets of an entry the credential snapshot says nothing about: its declarations, then every secret a
 * placeholder in its environment or headers names that no declaration has, placed where it was found first.
 */
export function derivedSecrets(entry: McpCatalogEntry): StoredSecretView[] {
  const declared = entry.secrets.map((secret) => ({
    secretId: secret.id,
    label: secret.label,
    required: secret.required,
    placement: secret.placement,
    stored: false,
    protection: null,
  }));
  const server = entry.server;
  if (server === null) return declared;
  const values = server.transport === "stdio" ? server.env : server.headers;
  const found = new Map<string, SecretPlacement>();
  for (const [key, value] of Object.entries(values)) {
    for (const match of value.matchAll(PLACEHOLDER)) {
      const name = match[1]!;
      if (found.has(name)) continue;
      found.set(name, server.transport === "stdio" ? { kind: "env", variable: key } : { kind: "header", header: key });
    }
  }
  const known = new Set(entry.secrets.map((secret) => secret.id));
  const extra: StoredSecretView[] = [];
  for (const [name, placement] of found) {
    if (known.has(name)) continue;
    extra.push({ secretId: name, label: name, required: true, placement, stored: false, protection: null });
  }
  return [...declared, ...extra];
}

export function connectionOf(
  entry: McpCatalogEntry,
  credentials: McpCredentialState | undefined,
  oauth: McpOAuthState | undefined,
): McpConnection {
  if (entry.server === null) return { kind: "prose-only" };
  const secrets = credentials?.secrets ?? derivedSecrets(entry);
  const missing = credentials?.missingSecretIds ?? secrets.filter((s) => s.required).map((s) => s.secretId);
  const secretReady = credentials !== undefined ? credentials.readiness === "ready" : missing.length === 0;
  if (entry.authKind === "oauth") {
    return {
      kind: "browser-login",
      connected: oauth !== undefined ? oauth.readiness === "ready" : secretReady,
      cliId: oauth?.cliId ?? null,
      authorizedVia: oauth?.authorizedVia ?? null,
      loginSupported: oauth?.loginSupported ?? false,
    };
  }
  if (secrets.length === 0) return { kind: "ready-without-secret" };
  return {
    kind: "secret",
    connected: secretReady,
    secrets,
    missingLabels: missing.map((id) => secrets.find((s) => s.secretId === id)?.label ?? id),
  };
}

export function isConnected(connection: McpConnection): boolean {
  return connection.kind === "secret" || connection.kind === "browser-login" ? connection.connected : true;
}

/** Items in running text: "a", "a e b", "a, b e c". */
export function listInText(items: readonly string[]): string {
  if (items.length <= 1) return items[0] ?? "";
  return `${items.slice(0, -1).join(", ")} e ${items[items.length - 1]}`;
}

export function connectionSummary(unconnected: number): string {
  if (unconnected === 0) return T.allConnected;
  return unconnected === 1 ? T.oneToConnect : T.manyToConnect(unconnected);
}

function displayNameOf(cliId: string): string {
  return cliAdapter(cliId)?.displayName ?? cliId;
}

export function connectionDetail(connection: McpConnection): string {
  switch (connection.kind) {
    case "prose-only":
      return T.detailProseOnly;
    case "ready-without-secret":
      return T.detailNoSecret;
    case "browser-login": {
      const where = connection.cliId === null ? T.defaultCliPlace : T.cliPlace(displayNameOf(connection.cliId));
      if (connection.connected) {
        return connection.authorizedVia !== null && connection.authorizedVia !== connection.cliId
          ? T.detailConnectedVia(where, displayNameOf(connection.authorizedVia))
          : T.detailConnected(where);
      }
      if (connection.loginSupported) return T.detailLoginNeeded(where);
      return T.detailLoginUnsupported(connection.cliId === null ? "" : ` (${displayNameOf(connection.cliId)})`);
    }
    case "secret":
      if (connection.missingLabels.length === 0) return T.detailAllStored;
      if (connection.missingLabels.length === 1) return T.detailOneMissing(connection.missingLabels[0]!);
      return T.detailManyMissing(listInText(connection.missingLabels));
  }
}

/** The delivery notice: the programs grouped by how they receive this catalogue's servers. */
export function deliverySentences(): string {
  const excluded: string[] = [];
  const merged: string[] = [];
  const none: string[] = [];
  for (const adapter of CLI_CATALOGUE) {
    const policy = adapter.mcpConfigDelivery?.personalServers;
    if (policy === "excluded") excluded.push(adapter.displayName);
    else if (policy === "merged") merged.push(adapter.displayName);
    else none.push(adapter.displayName);
  }
  const sentences: string[] = [];
  if (excluded.length > 0) sentences.push(T.deliveryExcluded(listInText(excluded), excluded.length > 1));
  if (merged.length > 0) sentences.push(T.deliveryMerged(listInText(merged), merged.length > 1));
  if (none.length > 0) sentences.push(T.deliveryNone(listInText(none), none.length > 1));
  return sentences.join(" ");
}

/** The element-id form of a secret id: lower case, "_" turned into "-". */
export function secretSlug(secretId: string): string {
  return secretId.toLowerCase().replaceAll("_", "-");
}
