import type { RefObject } from "react";
import { ModalDialog } from "../controls/ModalDialog";
import { paneTexts as T } from "./texts";

export interface TerminalCloseChoiceDialogProps {
  terminalId: string;
  name: string;
  inFlight: boolean;
  error: string | null;
  returnFocusRef: RefObject<HTMLElement | null>;
  onChoose: (action: "standby" | "terminate") => void;
  onDismiss: () => void;
}

/** Whether a subagent goes to standby (its process and context kept) or ends for good. */
export function TerminalCloseChoiceDialog({ terminalId, name, inFlight, error, returnFocusRef, onChoose, onDismiss }: TerminalCloseChoiceDialogProps) {
  const titleId = `${terminalId}-close-title`;
  const descriptionId = `${terminalId}-close-description`;
  return (
    <ModalDialog titleId={titleId} title={T.closeTitle} describedById={descriptionId} returnFocusRef={returnFocusRef} onClose={onDismiss}>
      <div id={descriptionId} className="terminal-close-choice-copy">
        <p>
          {T.closeIntroBefore}
          <strong>{name}</strong>.
        </p>
        <p>{T.closeStandbyText}</p>
        <p>{T.closeTerminateText}</p>
      </div>
      {error !== null && (
        <p className="terminal-close-choice-error box-alert" role="alert">
          {error}
        </p>
      )}
      <div className="terminal-close-choice-actions">
        <button type="button" className="button button-primary" disabled={inFlight} onClick={() => onChoose("standby")}>
          {T.closeStandby}
        </button>
        <button type="button" className="button button-danger" disabled={inFlight} onClick={() => onChoose("terminate")}>
          {T.closeTerminate}
        </button>
        <button type="button" className="button button-ghost" disabled={inFlight} onClick={onDismiss}>
          {T.closeCancel}
        </button>
      </div>
    </ModalDialog>
  );
}
