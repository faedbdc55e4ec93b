import { useState } from "react";
import { travik } from "../../bridge/access";
import { SwitchField, TagList } from "../frame/blocks";
import type { EventCatalogue } from "../shared/event-catalogue";
import { connectionDetail, isConnected, type McpConnection } from "./connection";
import { McpBrowserLogin } from "./McpBrowserLogin";
import { McpSecretField } from "./McpSecretField";
import type { McpCatalogEntry, McpServer } from "./model";
import { mcpTexts as T } from "./texts";

function stateLine(entry: McpCatalogEntry, pending: boolean, connected: boolean): string {
  if (pending) return T.stateSaving;
  if (entry.enabled) return connected ? T.stateAvailable : T.stateUnusable;
  return entry.requestOnly ? T.stateRequestOnly : T.stateOff;
}

function switchLabel(entry: McpCatalogEntry): string {
  if (entry.requestOnly) return entry.enabled ? T.everyPanel : T.onRequest;
  return entry.enabled ? T.on : T.off;
}

function connectionBadge(connection: McpConnection): string {
  if (connection.kind === "prose-only") return T.badgeProseOnly;
  return isConnected(connection) ? T.badgeReady : T.badgeMissing;
}

/** One server of the catalogue: its switch, where it runs, its connection and, for the user's own, removal. */
export function McpCard({
  entry,
  connection,
  catalogue,
}: {
  entry: McpCatalogEntry;
  connection: McpConnection;
  catalogue: EventCatalogue<McpCatalogEntry>;
}) {
  const base = `mcp-${entry.id}`;
  const pending = catalogue.pendingIds.has(entry.id);
  const connected = isConnected(connection);
  const [confirming, setConfirming] = useState(false);
  const badge = connectionBadge(connection);
  const described = [
    `${base}-description`,
    `${base}-state`,
    ...(entry.server !== null ? [`${base}-server`] : []),
    `${base}-connection-status`,
  ].join(" ");

  const remove = async () => {
    const removed = await catalogue.change(() => travik().removeMcp({ mcpId: entry.id }), T.removeFailed, entry.id);
    if (removed) setConfirming(false);
  };

  return (
    <article className="settings-card mcp-card" data-selected={entry.enabled ? "true" : "false"} aria-labelledby={`${base}-name`}>
      <div className="settings-card-head">
        <h3 id={`${base}-name`} className="settings-card-title">
          {entry.name}
        </h3>
        <span className="badge">{entry.source === "bundled" ? T.bundled : T.installed}</span>
      </div>
      <SwitchField
        id={`${base}-enabled`}
        label={switchLabel(entry)}
        checked={entry.enabled}
        disabled={pending}
        describedBy={described}
        onChange={(on) => catalogue.setEnabled(entry.id, on)}
      />
      <p id={`${base}-description`} className="help">
        {entry.description}
      </p>
      {entry.server !== null && <ServerLines id={`${base}-server`} server={entry.server} />}
      <p id={`${base}-state`} className="settings-status">
        {stateLine(entry, pending, connected)}
      </p>
      <section className="mcp-connection" aria-labelledby={`${base}-connection`}>
        <div className="mcp-connection-head">
          <h4 id={`${base}-connection`} className="settings-caps">
            {T.connection}
          </h4>
          <span className="badge settings-badge" data-tone={badge === T.badgeMissing ? "warn" : "ok"} data-awaiting-connection={badge === T.badgeMissing ? "true" : undefined}>
            {badge}
          </span>
        </div>
        <p id={`${base}-connection-status`} className="help">
          {connectionDetail(connection)}
        </p>
        {connection.kind === "secret" &&
          connection.secrets.map((secret) => <McpSecretField key={secret.secretId} mcpId={entry.id} secret={secret} />)}
        {connection.kind === "browser-login" && <McpBrowserLogin entry={entry} connection={connection} />}
      </section>
      <code className="settings-code">{entry.id}</code>
      <TagList name={entry.name} tags={entry.tags} />
      {entry.source === "installed" &&
        (confirming ? (
          <div className="settings-notice mcp-confirm" data-tone="warn" role="alert">
            <p>{T.removeConfirm(entry.name)}</p>
            <div className="settings-actions">
              <button type="button" className="button button-danger button-small" disabled={pending} onClick={remove}>
                {pending ? T.removing : T.confirmRemoval}
              </button>
              <button type="button" className="button button-ghost button-small" disabled={pending} onClick={() => setConfirming(false)}>
                {T.cancel}
              </button>
            </div>
          </div>
        ) : (
          <div className="settings-actions">
            <button type="button" className="button button-danger button-small" onClick={() => setConfirming(true)}>
              {T.remove}
            </button>
          </div>
        ))}
    </article>
  );
}

/**
 * Where the server runs. Environment values and header values may be credentials: only their names are shown,
 * each with a masked value.
 */
function ServerLines({ id, server }: { id: string; server: McpServer }) {
  const hidden = Object.keys(server.transport === "stdio" ? server.env : server.headers);
  return (
    <div id={id} className="mcp-server">
      <p>
        <span className="settings-caps">{server.transport === "http" ? T.url : T.server}</span>{" "}
        <code className="settings-code">{server.transport === "http" ? server.url : [server.command, ...server.args].join(" ")}</code>
      </p>
      {hidden.length > 0 && (
        <p>
          <span className="settings-caps">{server.transport === "http" ? T.headers : T.environment}</span>{" "}
          {hidden.map((name) => (
            <code key={name} className="settings-code mcp-masked">
              {name}={T.masked}
            </code>
          ))}
        </p>
      )}
    </div>
  );
}
