import type { ReactNode } from "react";
import { frameTexts as T } from "./texts";

/**
 * The blocks every settings section is built from: the page with its header, sections with their headings
 * and help, notices, error lines and rows, switch rows, status lines and tag lists. Their looks live in
 * settings.css.
 */

export function SettingsPage({
  titleId,
  title,
  intro,
  children,
}: {
  titleId: string;
  title: string;
  intro?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="settings-page" aria-labelledby={titleId}>
      <header className="settings-header">
        <h1 id={titleId} className="settings-title">
          {title}
        </h1>
        {intro !== undefined && <p className="settings-intro">{intro}</p>}
      </header>
      {children}
    </section>
  );
}

export function SettingsSection({
  titleId,
  title,
  help,
  helpId,
  children,
}: {
  titleId: string;
  title: string;
  help?: ReactNode;
  helpId?: string;
  children?: ReactNode;
}) {
  return (
    <section className="settings-section" aria-labelledby={titleId}>
      <div className="settings-section-header">
        <h2 id={titleId} className="settings-section-title">
          {title}
        </h2>
        {help !== undefined && (
          <p id={helpId} className="settings-section-help">
            {help}
          </p>
        )}
      </div>
      {children}
    </section>
  );
}

export type NoticeTone = "plain" | "ok" | "warn" | "error";

export function Notice({
  tone = "plain",
  title,
  titleId,
  role,
  id,
  children,
}: {
  tone?: NoticeTone;
  title?: string;
  titleId?: string;
  role?: "alert" | "status" | "note";
  id?: string;
  children?: ReactNode;
}) {
  return (
    <div className="settings-notice" data-tone={tone} role={role} id={id} aria-labelledby={title === undefined ? undefined : titleId}>
      {title !== undefined && (
        <p id={titleId} className="settings-notice-title">
          {title}
        </p>
      )}
      {children}
    </div>
  );
}

/** An error line shown only while there is a message. */
export function ErrorLine({ message, id }: { message: string | null | undefined; id?: string }) {
  if (message === null || message === undefined) return null;
  return (
    <p className="settings-notice settings-error" data-tone="error" role="alert" id={id}>
      {message}
    </p>
  );
}

/** An error with a button that tries again. */
export function ErrorRow({ message, onRetry }: { message: string; onRetry: () => void }) {
  return (
    <div className="settings-notice settings-error-row" data-tone="error" role="alert">
      <span>{message}</span>
      <button type="button" className="button button-secondary button-small" onClick={onRetry}>
        {T.retry}
      </button>
    </div>
  );
}

export function SwitchField({
  id,
  label,
  checked,
  disabled = false,
  describedBy,
  onChange,
}: {
  id?: string;
  label: ReactNode;
  checked: boolean;
  disabled?: boolean;
  describedBy?: string;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="settings-switch-field">
      <input
        id={id}
        type="checkbox"
        role="switch"
        className="switch"
        checked={checked}
        disabled={disabled}
        aria-describedby={describedBy}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
      <span className="inline-label">{label}</span>
    </label>
  );
}

/** A polite live line; it stays in the document so that changes are announced. */
export function StatusText({ id, children, className }: { id?: string; children?: ReactNode; className?: string }) {
  return (
    <p id={id} className={className === undefined ? "settings-status" : `settings-status ${className}`} role="status" aria-live="polite">
      {children}
    </p>
  );
}

export function TagList({ name, tags }: { name: string; tags: readonly string[] }) {
  if (tags.length === 0) return null;
  return (
    <ul className="settings-tags" aria-label={T.tagsOf(name)}>
      {tags.map((tag, index) => (
        <li key={`${index}:${tag}`} className="settings-tag">
          {tag}
        </li>
      ))}
    </ul>
  );
}

export function LoadingLine({ children }: { children: ReactNode }) {
  return (
    <p className="settings-loading" role="status" aria-live="polite">
      {children}
    </p>
  );
}
