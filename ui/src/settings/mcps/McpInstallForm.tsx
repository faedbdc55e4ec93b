import { useState, type FormEvent, type ReactNode } from "react";
import { travik } from "../../bridge/access";
import { SettingsSection, StatusText } from "../frame/blocks";
import type { EventCatalogue } from "../shared/event-catalogue";
import { mcpDefinition, type McpForm, type PairRow } from "./definition";
import type { McpCatalogEntry } from "./model";
import { mcpTexts as T } from "./texts";

const EMPTY_FORM: McpForm = {
  id: "",
  name: "",
  description: "",
  tags: [],
  transport: "stdio",
  command: "",
  args: [],
  env: [],
  url: "",
  headers: [],
};

const LIMITS = { tags: 20, args: 40, env: 30, headers: 20 } as const;

/**
 * The form that installs a server of the user's own. Environment values and header values are typed into
 * masked inputs: they may be credentials, and the page never shows them back.
 */
export function McpInstallForm({ catalogue }: { catalogue: EventCatalogue<McpCatalogEntry> }) {
  const [form, setForm] = useState<McpForm>(EMPTY_FORM);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");

  const update = (change: Partial<McpForm>) => {
    setForm((current) => ({ ...current, ...change }));
    setStatus("");
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const definition = mcpDefinition(form);
    setBusy(true);
    const installed = await catalogue.change(() => travik().installMcp(definition), T.installFailed);
    setBusy(false);
    if (installed) {
      setForm(EMPTY_FORM);
      setStatus(T.installedStatus(definition.name));
    }
  };

  return (
    <SettingsSection titleId="mcps-install-title" title={T.installTitle} help={T.installIntro}>
      <form className="settings-form" onSubmit={submit}>
        <div className="settings-field-row">
          <TextField id="mcps-install-id" label={T.id} value={form.id} maxLength={80} helpId="mcps-install-id-help" onChange={(id) => update({ id })}
            pattern="[a-z0-9]+(?:-[a-z0-9]+)*" autoComplete="off" required />
          <TextField id="mcps-install-name" label={T.name} value={form.name} maxLength={120} onChange={(name) => update({ name })} required />
        </div>
        <p id="mcps-install-id-help" className="help">
          {T.idHelp}
        </p>
        <TextField
          id="mcps-install-description"
          label={T.description}
          value={form.description}
          maxLength={500}
          onChange={(description) => update({ description })}
          required
        />
        <TextList
          prefix="mcps-install-tag"
          legend={T.tags}
          help={T.tagsHelp}
          helpId="mcps-install-tags-help"
          rowLabel={T.tag}
          addLabel={T.addTag}
          rows={form.tags}
          limit={LIMITS.tags}
          maxLength={40}
          onChange={(tags) => update({ tags })}
        />
        <fieldset className="settings-fieldset" aria-describedby="mcps-install-transport-help">
          <legend className="field-label">{T.transport}</legend>
          <p id="mcps-install-transport-help" className="help">
            {T.transportHelp}
          </p>
          <div className="settings-toolbar">
            {(["stdio", "http"] as const).map((transport) => (
              <label key={transport} className="settings-switch-field">
                <input
                  id={`mcps-install-transport-${transport}`}
                  type="radio"
                  className="radio"
                  name="mcp-transport"
                  value={transport}
                  checked={form.transport === transport}
                  onChange={() => update({ transport })}
                />
                <span className="inline-label">{transport === "stdio" ? T.stdio : T.http}</span>
              </label>
            ))}
          </div>
        </fieldset>
        {form.transport === "stdio" ? (
          <>
            <TextField id="mcps-install-command" label={T.command} value={form.command} maxLength={400} onChange={(command) => update({ command })} required />
            <TextList
              prefix="mcps-install-argument"
              legend={T.arguments}
              help={T.argumentsHelp}
              helpId="mcps-install-arguments-help"
              rowLabel={T.argument}
              addLabel={T.addArgument}
              rows={form.args}
              limit={LIMITS.args}
              maxLength={400}
              onChange={(args) => update({ args })}
            />
            <PairList
              prefix="mcps-install-environment"
              legend={T.environment}
              help={T.environmentHelp}
              helpId="mcps-install-environment-help"
              keyLabel={T.key}
              keyMaxLength={80}
              keyPattern="[A-Z][A-Z0-9_]*"
              valueMaxLength={2_000}
              addLabel={T.addVariable}
              rows={form.env}
              limit={LIMITS.env}
              onChange={(env) => update({ env })}
            />
          </>
        ) : (
          <>
            <TextField id="mcps-install-url" label={T.url} type="url" value={form.url} maxLength={2_000} autoComplete="url" onChange={(url) => update({ url })} required />
            <PairList
              prefix="mcps-install-header"
              legend={T.headers}
              help={T.headersHelp}
              helpId="mcps-install-headers-help"
              keyLabel={T.headerName}
              addLabel={T.addHeader}
              rows={form.headers}
              limit={LIMITS.headers}
              onChange={(headers) => update({ headers })}
            />
          </>
        )}
        <div className="settings-actions">
          <button type="submit" className="button button-primary" disabled={busy}>
            {busy ? T.installing : T.install}
          </button>
        </div>
        <StatusText id="mcps-install-status">{status}</StatusText>
      </form>
    </SettingsSection>
  );
}

function TextField({
  id,
  label,
  value,
  onChange,
  helpId,
  type = "text",
  ...input
}: {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  helpId?: string;
  type?: string;
  maxLength?: number;
  pattern?: string;
  autoComplete?: string;
  required?: boolean;
}) {
  return (
    <div className="settings-field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        type={type}
        className="field"
        aria-describedby={helpId}
        value={value}
        onChange={(event) => onChange(event.currentTarget.value)}
        {...input}
      />
    </div>
  );
}

function RowsFieldset({
  legend,
  help,
  helpId,
  addLabel,
  canAdd,
  onAdd,
  children,
}: {
  legend: string;
  help: string;
  helpId: string;
  addLabel: string;
  canAdd: boolean;
  onAdd: () => void;
  children: ReactNode;
}) {
  return (
    <fieldset className="settings-fieldset" aria-describedby={helpId}>
      <legend className="field-label">{legend}</legend>
      <p id={helpId} className="help">
        {help}
      </p>
      {children}
      <div className="settings-actions">
        <button type="button" className="button button-secondary button-small" disabled={!canAdd} onClick={onAdd}>
          {addLabel}
        </button>
      </div>
    </fieldset>
  );
}

function TextList(props: {
  prefix: string;
  legend: string;
  help: string;
  helpId: string;
  rowLabel: string;
  addLabel: string;
  rows: string[];
  limit: number;
  maxLength: number;
  onChange: (rows: string[]) => void;
}) {
  const { rows, onChange } = props;
  return (
    <RowsFieldset {...props} canAdd={rows.length < props.limit} onAdd={() => onChange([...rows, ""])}>
      {rows.map((row, index) => {
        const n = index + 1;
        const id = `${props.prefix}-${n}`;
        return (
          <div key={index} className="mcp-install-row">
            <label className="field-label" htmlFor={id}>
              {`${props.rowLabel} ${n}`}
            </label>
            <input
              id={id}
              className="field"
              maxLength={props.maxLength}
              value={row}
              onChange={(event) => onChange(rows.map((r, i) => (i === index ? event.currentTarget.value : r)))}
            />
            <button
              type="button"
              className="button button-ghost button-small"
              aria-label={T.removeRow(props.rowLabel, n)}
              onClick={() => onChange(rows.filter((_, i) => i !== index))}
            >
              {T.remove}
            </button>
          </div>
        );
      })}
    </RowsFieldset>
  );
}

function PairList(props: {
  prefix: string;
  legend: string;
  help: string;
  helpId: string;
  keyLabel: string;
  keyMaxLength?: number;
  keyPattern?: string;
  valueMaxLength?: number;
  addLabel: string;
  rows: PairRow[];
  limit: number;
  onChange: (rows: PairRow[]) => void;
}) {
  const { rows, onChange } = props;
  const edit = (index: number, change: Partial<PairRow>) =>
    onChange(rows.map((row, i) => (i === index ? { ...row, ...change } : row)));
  return (
    <RowsFieldset {...props} canAdd={rows.length < props.limit} onAdd={() => onChange([...rows, { key: "", value: "" }])}>
      {rows.map((row, index) => {
        const n = index + 1;
        const id = `${props.prefix}-${n}`;
        return (
          <div key={index} className="mcp-install-pair">
            <label className="field-label" htmlFor={`${id}-key`}>
              {props.keyLabel}
            </label>
            <input
              id={`${id}-key`}
              className="field"
              required
              maxLength={props.keyMaxLength}
              pattern={props.keyPattern}
              autoComplete="off"
              spellCheck={false}
              value={row.key}
              onChange={(event) => edit(index, { key: event.currentTarget.value })}
            />
            <label className="field-label" htmlFor={`${id}-value`}>
              {T.value}
            </label>
            <input
              id={`${id}-value`}
              type="password"
              className="field"
              maxLength={props.valueMaxLength}
              autoComplete="off"
              spellCheck={false}
              value={row.value}
              onChange={(event) => edit(index, { value: event.currentTarget.value })}
            />
            <button
              type="button"
              className="button button-ghost button-small"
              aria-label={T.removePair(n, props.legend)}
              onClick={() => onChange(rows.filter((_, i) => i !== index))}
            >
              {T.remove}
            </button>
          </div>
        );
      })}
    </RowsFieldset>
  );
}
