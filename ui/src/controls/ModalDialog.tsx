import { useEffect, useLayoutEffect, useRef, type FocusEvent, type KeyboardEvent, type MouseEvent, type ReactNode, type RefObject } from "react";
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
 * caller's business: it unmounts the dialog in `onClose`. A control of the dialog that is disabled while it
 * has the focus (a pressed action waiting for its answer) hands the focus to the panel, which gives it back
 * once the control is enabled again.
 */
export function ModalDialog({ id, titleId, title, describedById, size = "default", returnFocusRef, onClose, children }: ModalDialogProps) {
  const panelRef = useRef<HTMLDivElement>(null);
  const lastFocused = useRef<HTMLElement | null>(null);
  const parked = useRef<HTMLElement | null>(null);

  // Callers hand in refs of their own, which stay the same object, so this runs once: the element to return
  // to is the one the ref held when the dialog opened.
  useEffect(() => {
    const returnTo = returnFocusRef?.current ?? null;
    panelRef.current?.focus();
    return () => {
      if (returnTo !== null && returnTo.isConnected) returnTo.focus();
    };
  }, [returnFocusRef]);

  // A disabled control loses the focus to the document body, out of the dialog's reach: Escape and Tab would
  // do nothing until the user clicked back in. This runs after every render, since the control is disabled
  // by the caller's new children.
  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (panel === null) return;
    const active = document.activeElement;
    const held = parked.current;
    if (held !== null) {
      // The user moved on, or the control went away: the focus stays where it is.
      if (active !== panel || !held.isConnected) parked.current = null;
      else if (!held.matches(":disabled")) {
        parked.current = null;
        held.focus();
      }
      return;
    }
    const last = lastFocused.current;
    if (last === null || !panel.contains(last) || !last.matches(":disabled")) return;
    if (active === last || active === null || active === document.body) {
      parked.current = last;
      panel.focus();
    }
  });

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) lastFocused.current = event.target;
  };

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
        onFocus={onFocus}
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
