import { useQueryClient, useSuspenseQueries } from "@tanstack/react-query";
import { Suspense, useEffect } from "react";
import { z } from "zod";
import { FailureBoundary, failureMessage } from "../../app/FailureBoundary";
import { travik } from "../../bridge/access";
import { ErrorRow, LoadingLine, Notice, SettingsPage, SettingsSection, StatusText } from "../frame/blocks";
import { frameTexts } from "../frame/texts";
import { checked } from "../shared/answers";
import { useEventCatalogue, type EventCatalogue } from "../shared/event-catalogue";
import { connectionOf, connectionSummary, deliverySentences, isConnected } from "./connection";
import { McpCard } from "./McpCard";
import { McpInstallForm } from "./McpInstallForm";
import {
  credentialsFamily,
  credentialsKey,
  credentialsSnapshotSchema,
  mcpListSchema,
  oauthFamily,
  oauthKey,
  oauthStatesSchema,
  type McpCatalogEntry,
} from "./model";
import { mcpTexts as T } from "./texts";
import "./mcps.css";

/** The credential snapshot and the OAuth states stay cached for the application's life. */
const CONNECTION_CACHE = { gcTime: Infinity } as const;

export function credentialsQuery() {
  return {
    queryKey: credentialsKey,
    queryFn: () => checked(credentialsSnapshotSchema, travik().getMcpCredentials()),
    ...CONNECTION_CACHE,
  };
}

export function oauthQuery() {
  return { queryKey: oauthKey, queryFn: () => checked(oauthStatesSchema, travik().listMcpOAuthStates()), ...CONNECTION_CACHE };
}

/** "MCPs": the app's private catalogue of MCP servers, their credentials and browser logins, and installs. */
export function McpSettingsPage() {
  const catalogue = useEventCatalogue<McpCatalogEntry>({
    schema: mcpListSchema,
    list: () => travik().listMcps(),
    subscribe: (handler) => travik().onMcpsChanged(handler),
    eventSchema: z.object({ mcps: mcpListSchema }).transform((payload) => payload.mcps),
    setEnabled: (mcpId, enabled) => travik().setMcpEnabled({ mcpId, enabled }),
    loadFailed: T.loadFailed,
    saveFailed: T.saveFailed,
  });
  useConnectionEvents();
  const enabled = catalogue.entries.filter((entry) => entry.enabled).length;

  return (
    <SettingsPage titleId="mcps-page-title" title={T.title} intro={T.intro}>
      <Notice tone="ok" title={T.isolationTitle} titleId="mcps-isolation-title">
        <p>
          {T.isolationLead} <code>~/.claude.json</code>, <code>~/.cursor/mcp.json</code>
          {T.isolationTail}
        </p>
      </Notice>
      <Notice title={T.deliveryTitle} titleId="mcps-delivery-policy-title">
        <p>{deliverySentences()}</p>
      </Notice>
      {catalogue.errorMessage !== null && <ErrorRow message={catalogue.errorMessage} onRetry={catalogue.reload} />}
      <SettingsSection titleId="mcps-catalog-title" title={T.catalogTitle}>
        <StatusText>{catalogue.isLoading ? T.loading : T.enabledCount(enabled, catalogue.entries.length)}</StatusText>
        {!catalogue.isLoading && catalogue.entries.length === 0 ? (
          <p className="help">{T.empty}</p>
        ) : (
          catalogue.entries.length > 0 && <ConnectionBoundary catalogue={catalogue} />
        )}
      </SettingsSection>
      <McpInstallForm catalogue={catalogue} />
    </SettingsPage>
  );
}

/** Keeps the cached connection state in step with the core's events while the page is shown. */
function useConnectionEvents() {
  const client = useQueryClient();
  useEffect(() => {
    const credentialsEvent = z.object({ credentials: credentialsSnapshotSchema });
    const offCredentials = travik().onMcpCredentialsChanged((payload) => {
      const parsed = credentialsEvent.safeParse(payload);
      if (parsed.success) client.setQueryData(credentialsKey, parsed.data.credentials);
    });
    const offStates = travik().onMcpOAuthStatesChanged((payload) => {
      const parsed = oauthStatesSchema.safeParse(payload);
      if (!parsed.success) return;
      client.setQueryData(oauthKey, parsed.data);
      void client.invalidateQueries({ queryKey: credentialsFamily });
    });
    return () => {
      offCredentials();
      offStates();
    };
  }, [client]);
}

function ConnectionBoundary({ catalogue }: { catalogue: EventCatalogue<McpCatalogEntry> }) {
  const client = useQueryClient();
  return (
    <FailureBoundary
      onError={(error) => console.error(T.connectionConsole, error)}
      fallback={(error, retry) => (
        <div className="settings-notice settings-error-row" data-tone="error" role="alert">
          <span>{failureMessage(error, T.connectionFailed)}</span>
          <button
            type="button"
            className="button button-secondary button-small"
            onClick={() => {
              client.removeQueries({ queryKey: credentialsFamily });
              client.removeQueries({ queryKey: oauthFamily });
              retry();
            }}
          >
            {frameTexts.retry}
          </button>
        </div>
      )}
    >
      <Suspense fallback={<LoadingLine>{T.connectionLoading}</LoadingLine>}>
        <ConnectionRegion catalogue={catalogue} />
      </Suspense>
    </FailureBoundary>
  );
}

function ConnectionRegion({ catalogue }: { catalogue: EventCatalogue<McpCatalogEntry> }) {
  const [{ data: snapshot }, { data: oauth }] = useSuspenseQueries({ queries: [credentialsQuery(), oauthQuery()] });
  const rows = catalogue.entries.map((entry) => {
    const credentials = snapshot.states.find((state) => state.mcpId === entry.id);
    const login = oauth.states.find((state) => state.mcpId === entry.id);
    return { entry, connection: connectionOf(entry, credentials, login) };
  });
  const unconnected = rows.filter((row) => !isConnected(row.connection)).length;
  return (
    <div className="mcps-connection-region">
      {!snapshot.encryptionAvailable && (
        <Notice tone="warn" title={T.encryptionTitle} titleId="mcps-encryption-warning-title">
          <p>{T.encryptionText}</p>
        </Notice>
      )}
      <p className="settings-section-help">{connectionSummary(unconnected)}</p>
      <div className="settings-card-grid mcps-cards">
        {rows.map(({ entry, connection }) => (
          <McpCard key={entry.id} entry={entry} connection={connection} catalogue={catalogue} />
        ))}
      </div>
    </div>
  );
}
