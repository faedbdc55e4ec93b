import { useState } from "react";
import { StatusText } from "../frame/blocks";
import { copyToClipboard } from "./clipboard";

/** A command shown as code with a button that copies it, and a line that says whether the copy worked. */
export function CopyableCommand({
  command,
  copyLabel,
  buttonText,
  copiedText,
  failedText,
}: {
  command: string;
  copyLabel: string;
  buttonText: string;
  copiedText: string;
  failedText: string;
}) {
  const [status, setStatus] = useState("");
  return (
    <div className="settings-copyable">
      <code className="settings-code-block">{command}</code>
      <div className="settings-actions">
        <button
          type="button"
          className="button button-secondary button-small"
          aria-label={copyLabel}
          onClick={async () => setStatus((await copyToClipboard(command)) ? copiedText : failedText)}
        >
          {buttonText}
        </button>
        <StatusText>{status}</StatusText>
      </div>
    </div>
  );
}
