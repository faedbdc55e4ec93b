import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { focusByRovingKey } from "../controls/roving-index";
import { shellTexts as T } from "./texts";

const EDGE = 8;

/**
 * The context menu of a sidebar row, opened at the pointer and kept inside the window. Its one item asks to
 * close the row's view, at most once per opening.
 */
export function SidebarContextMenu({
  x,
  y,
  onCloseView,
  onDismiss,
}: {
  x: number;
  y: number;
  onCloseView: () => void;
  onDismiss: () => void;
}) {
  const menuRef = useRef<HTMLDivElement>(null);
  const itemRef = useRef<HTMLButtonElement>(null);
  const requested = useRef(false);
  const [position, setPosition] = useState({ left: x, top: y });

  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (menu === null) return;
    const maxLeft = window.innerWidth - menu.offsetWidth - EDGE;
    const maxTop = window.innerHeight - menu.offsetHeight - EDGE;
    setPosition({ left: Math.max(EDGE, Math.min(x, maxLeft)), top: Math.max(EDGE, Math.min(y, maxTop)) });
    itemRef.current?.focus();
  }, [x, y]);

  useEffect(() => {
    const onOutside = (event: MouseEvent) => {
      if (!menuRef.current?.contains(event.target instanceof Node ? event.target : null)) onDismiss();
    };
    // From the next frame on, so the press that opened the menu does not close it.
    const frame = requestAnimationFrame(() => {
      document.addEventListener("mousedown", onOutside, true);
      document.addEventListener("contextmenu", onOutside, true);
    });
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("mousedown", onOutside, true);
      document.removeEventListener("contextmenu", onOutside, true);
    };
  }, [onDismiss]);

  const activate = () => {
    if (requested.current) return;
    requested.current = true;
    onCloseView();
    onDismiss();
  };

  return (
    <div
      ref={menuRef}
      id="shell-sidebar-context-menu"
      role="menu"
      aria-label={T.contextMenuLabel}
      className="shell-context-menu"
      style={{ left: position.left, top: position.top }}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          onDismiss();
        } else if (menuRef.current !== null && focusByRovingKey(menuRef.current, event.key, "[role=menuitem]:not([disabled])")) {
          event.preventDefault();
        }
      }}
    >
      <button
        ref={itemRef}
        type="button"
        role="menuitem"
        className="shell-context-menu-item"
        onMouseDown={(event) => {
          if (event.button === 0) activate();
        }}
        onClick={activate}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            activate();
          }
        }}
      >
        {T.contextMenuClose}
      </button>
    </div>
  );
}
