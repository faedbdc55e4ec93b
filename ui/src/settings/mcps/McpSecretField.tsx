import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { travik } from "../../bridge/access";
import { StatusText } from "../frame/blocks";
import { checked, failureText } from "../shared/answers";
import { secretSlug } from "./connection";
import { credentialsKey, credentialsSnapshotSchema, type StoredSecretView } from "./model";
import { mcpTexts as T } from "./texts";

const SECRET_MAX_LENGTH = 8_000;

type Busy = "saving" | "deleting" | null;
type PendingFocus = "input" | "erase" | null;

/**
 * One credential of a server: a masked input whose value goes to the core and is never shown again, and
 * the erasing of a stored one behind a confirmation.
 */
export function McpSecretField({ mcpId, secret }: { mcpId: string; secret: StoredSecretView }) {
  const client = useQueryClient();
  const base = `mcp-${mcpId}-secret-${secretSlug(secret.secretId)}`;
  const [value, setValue] = useState("");
  const [busy, setBusy] = useState<Busy>(null);
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState("");
  // Where the focus goes once the control it names is on screen and nothing is under way.
  const pendingFocus = useRef<PendingFocus>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const eraseRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (busy !== null || pendingFocus.current === null) return;
    const target = pendingFocus.current === "input" ? inputRef.current : eraseRef.current;
    pendingFocus.current = null;
    target?.focus();
  });

  useEffect(() => {
    if (confirming) confirmRef.current?.focus();
  }, [confirming]);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (busy !== null || value.trim() === "") return;
    setError(null);
    setStatus("");
    setBusy("saving");
    try {
      const snapshot = await checked(
        credentialsSnapshotSchema,
        travik().setMcpSecret({ mcpId, secretId: secret.secretId, value }),
      );
      client.setQueryData(credentialsKey, snapshot);
      setValue("");
      setStatus(T.savedSecret(secret.label));
    } catch (failure) {
      setError(failureText(failure, T.saveSecretFailed));
    } finally {
      setBusy(null);
    }
  };

  const erase = async () => {
    if (busy !== null) return;
    setError(null);
    setStatus("");
    setBusy("deleting");
    try {
      const snapshot = await checked(credentialsSnapshotSchema, travik().deleteMcpSecret({ mcpId, secretId: secret.secretId }));
      client.setQueryData(credentialsKey, snapshot);
      setConfirming(false);
      setStatus(T.erasedSecret(secret.label));
      pendingFocus.current = "input";
    } catch (failure) {
      setError(failureText(failure, T.eraseSecretFailed));
    } finally {
      setBusy(null);
    }
  };

  const submitText = busy === "saving" ? T.saving : secret.stored ? T.replace : T.save;
  const placement =
    secret.placement.kind === "env" ? T.placedInEnv(secret.placement.variable) : T.placedInHeader(secret.placement.header);
  const protection =
    secret.protection === "os-encrypted" ? T.osEncrypted : secret.protection === "plaintext-fallback" ? T.plaintext : null;

  return (
    <form className="mcp-secret" onSubmit={save}>
      <label className="field-label" htmlFor={base}>
        {secret.label} <span className="mcp-secret-requirement">{secret.required ? T.required : T.optional}</span>
      </label>
      <input
        ref={inputRef}
        id={base}
        type="password"
        className="field"
        maxLength={SECRET_MAX_LENGTH}
        autoComplete="off"
        spellCheck={false}
        readOnly={busy !== null}
        aria-invalid={error !== null}
        aria-describedby={[`${base}-help`, `${base}-storage`, ...(error !== null ? [`${base}-feedback`] : [])].join(" ")}
        value={value}
        onChange={(event) => setValue(event.currentTarget.value)}
      />
      <p id={`${base}-help`} className="help">
        {secret.stored ? T.storedHelp : T.newHelp} {placement}
      </p>
      <p id={`${base}-storage`} className="help mcp-secret-storage">
        <span className="badge settings-badge" data-stored={secret.stored ? "true" : "false"} data-tone={secret.stored ? "ok" : undefined}>
          {secret.stored ? T.stored : T.notStored}
        </span>
        {protection !== null && <span>{protection}</span>}
      </p>
      <div className="settings-actions">
        <button
          type="submit"
          className="button button-secondary button-small"
          aria-label={`${submitText} ${secret.label}`}
          disabled={busy !== null || value.trim() === ""}
        >
          {submitText}
        </button>
        {secret.stored && !confirming && (
          <button
            ref={eraseRef}
            type="button"
            className="button button-ghost button-small"
            aria-label={T.eraseName(secret.label)}
            onClick={() => setConfirming(true)}
          >
            {T.erase}
          </button>
        )}
      </div>
      {confirming && (
        <div className="settings-notice" data-tone="warn" role="alert">
          <p>{T.eraseConfirm(secret.label)}</p>
          <div className="settings-actions">
            <button ref={confirmRef} type="button" className="button button-danger button-small" disabled={busy !== null} onClick={erase}>
              {busy === "deleting" ? T.erasing : T.confirmErase}
            </button>
            <button
              type="button"
              className="button button-ghost button-small"
              disabled={busy !== null}
              onClick={() => {
                setConfirming(false);
                pendingFocus.current = "erase";
              }}
            >
              {T.cancel}
            </button>
          </div>
        </div>
      )}
      {error !== null && (
        <p id={`${base}-feedback`} className="message" role="alert">
          {error}
        </p>
      )}
      <StatusText>{status}</StatusText>
    </form>
  );
}
