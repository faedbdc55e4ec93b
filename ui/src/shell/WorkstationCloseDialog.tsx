import { useRef, type RefObject } from "react";
import { ModalDialog } from "../controls/ModalDialog";
import { closeTexts as T } from "./texts";

export type CloseKind = "save-workstation-session" | "discard-workstation-session";

/** The state of the close-workstation confirmation, kept by the work-window shell. */
export interface CloseConfirmation {
  viewKey: string;
  source: string;
  name: string;
  plainFolder: boolean;
  /** False once the dialog closed while its error is still shown: the error then floats. */
  open: boolean;
  inFlight: boolean;
  error: string | null;
}

function CloseError({ message, floating, onDismiss }: { message: string; floating: boolean; onDismiss: () => void }) {
  return (
    <div className={floating ? "shell-close-error shell-close-error-floating" : "shell-close-error"} role="alert">
      <p id="workstation-close-error">{message}</p>
      <button type="button" className="shell-close-error-dismiss" aria-label={T.dismissError} onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}

/** "Encerrar workstation": save or discard the session of a workstation, or keep using it. */
export function WorkstationCloseDialog({
  state,
  returnFocusRef,
  onChoose,
  onCancel,
  onDismissError,
}: {
  state: CloseConfirmation;
  returnFocusRef: RefObject<HTMLElement | null>;
  onChoose: (kind: CloseKind) => void;
  onCancel: () => void;
  onDismissError: () => void;
}) {
  const saveRef = useRef<HTMLButtonElement>(null);

  if (!state.open) {
    return state.error === null ? null : <CloseError message={state.error} floating onDismiss={onDismissError} />;
  }
  return (
    <ModalDialog
      titleId="workstation-close-title"
      title={T.title}
      describedById="workstation-close-message"
      returnFocusRef={returnFocusRef}
      onClose={onCancel}
    >
      <p id="workstation-close-message" className="shell-close-confirm-message">
        {T.message(state.name, state.plainFolder)}
      </p>
      {state.inFlight && (
        <p className="shell-close-confirm-progress" role="status">
          {T.progress}
        </p>
      )}
      {state.error !== null && (
        <CloseError
          message={state.error}
          floating={false}
          onDismiss={() => {
            onDismissError();
            saveRef.current?.focus();
          }}
        />
      )}
      <div className="shell-close-confirm-actions">
        <button
          ref={saveRef}
          type="button"
          className="button button-primary"
          disabled={state.inFlight}
          onClick={() => onChoose("save-workstation-session")}
        >
          {T.save}
        </button>
        <button
          type="button"
          className="button button-danger"
          disabled={state.inFlight}
          onClick={() => onChoose("discard-workstation-session")}
        >
          {T.discard}
        </button>
        <button type="button" className="button button-ghost" disabled={state.inFlight} onClick={onCancel}>
          {T.cancel}
        </button>
      </div>
    </ModalDialog>
  );
}
