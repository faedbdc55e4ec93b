import { useState } from "react";
import "./cli-validation.css";
import type { EnvironmentDiagnostics } from "./records";
import { cliValidationTexts as T } from "./texts";

export interface SearchedDirectoriesDisclosureProps {
  diagnostics: EnvironmentDiagnostics | null;
  /** The id of the region the toggle controls. */
  panelId: string;
}

/**
 * Where the app searched for the CLIs' programs: a warning when the login shell's PATH could not be read,
 * then a toggle, collapsed at first, over the ordered list of folders.
 */
export function SearchedDirectoriesDisclosure({ diagnostics, panelId }: SearchedDirectoriesDisclosureProps) {
  const [expanded, setExpanded] = useState(false);
  if (diagnostics === null) {
    return <p className="searched-directories-hint">{T.diagnosticsMissing}</p>;
  }
  const folders = diagnostics.searchedDirectories;
  return (
    <div className="searched-directories">
      {diagnostics.pathSource === "fallback" && (
        <p className="box-warn" role="alert">
          {T.fallbackPath}
        </p>
      )}
      <button
        type="button"
        className="searched-directories-toggle button button-ghost button-small"
        aria-expanded={expanded}
        aria-controls={panelId}
        onClick={() => setExpanded((open) => !open)}
      >
        {T.searchedToggle(folders.length)}
      </button>
      <div id={panelId} className="searched-directories-panel" hidden={!expanded}>
        {folders.length === 0 ? (
          <p className="searched-directories-empty">{T.searchedNone}</p>
        ) : (
          <ol className="searched-directories-list">
            {folders.map((folder, index) => (
              <li key={`${index}:${folder}`}>
                <code>{folder}</code>
              </li>
            ))}
          </ol>
        )}
      </div>
    </div>
  );
}
