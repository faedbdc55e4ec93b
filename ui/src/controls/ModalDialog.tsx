import { useEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { runFocusCycle } from "./focus-cycle";
import { controlTexts } from "./texts";

export interface ModalDialogProps {
  /** The element id of the dialog itself. */
  id?: string;
  titleId: string;
  title: string;
  describedById?: string;
  size?: "default" | "large";
  /** The element that gets the focus back when the dialog closes. */
  returnFocusRef?: RefObject<HTMLElement | null>;
  onClose: () => void;
  children?: ReactNode;
}

/**
 * The modal dialog frame: a backdrop over the whole window holding a panel that takes the focus, keeps Tab
 * inside, and closes on its close button, on Escape and on a press on the backdrop itself. Closing is the
 * caller's business: it unmounts the dialog in `onClose`.
 */
export function ModalDialog({ id, titleId, title, describedById, size = "default", returnFocusRef, onClose, children }: ModalDialogProps) {
  const panelRef = useRef<HTMLDivElement>(null);

  // Callers hand in refs of their own, which stay the same object, so this runs once: the element to return
  // to is the one the ref held when the dialog opened.
  useEffect(() => {
    const returnTo = returnFocusRef?.current ?? null;
    panelRef.current?.focus();
    return () => {
      if (returnTo !== null && returnTo.isConnected) returnTo.focus();
    };
  }, [returnFocusRef]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      event.preventDefault();
      onClose();
    } else if (event.key === "Tab" && panelRef.current !== null) {
      runFocusCycle(panelRef.current, event);
    }
  };

  // Only a press that starts on the backdrop itself closes: a drag from the panel out to the backdrop does not.
  const onBackdropMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose();
  };

  return createPortal(
    <div className="modal-backdrop" onMouseDown={onBackdropMouseDown}>
      <div
        ref={panelRef}
        id={id}
        className="modal-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={describedById}
        tabIndex={-1}
        data-size={size}
        onKeyDown={onKeyDown}
      >
        <div className="modal-header">
          <h2 id={titleId} className="modal-title">
            {title}
          </h2>
          <button type="button" className="modal-close" aria-label={controlTexts.dialogClose} onClick={onClose}>
            ×
          </button>
        </div>
        <div className="modal-content">{children}</div>
      </div>
    </div>,
    document.body,
  );
}
