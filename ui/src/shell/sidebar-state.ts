import { readLocal, writeLocal } from "../storage/web-storage";

export const SIDEBAR_COLLAPSED_KEY = "travik.sidebar.collapsed";

/** Only the stored value "collapsed" collapses; anything else, or unreadable storage, means expanded. */
export function readSidebarCollapsed(): boolean {
  return readLocal(SIDEBAR_COLLAPSED_KEY) === "collapsed";
}

export function writeSidebarCollapsed(collapsed: boolean): void {
  writeLocal(SIDEBAR_COLLAPSED_KEY, collapsed ? "collapsed" : "expanded");
}

/** Apple platforms use Meta for the shortcut and put the window buttons on the left. */
export function isApplePlatform(userAgent: string): boolean {
  return /mac|iphone|ipad/i.test(userAgent);
}

export interface SidebarShortcut {
  shown: string;
  announced: string;
}

export function sidebarShortcut(apple: boolean): SidebarShortcut {
  return apple ? { shown: "⌘B", announced: "Meta+B" } : { shown: "Ctrl+B", announced: "Control+B" };
}

export interface ShortcutKeys {
  key: string;
  altKey: boolean;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** The sidebar shortcut: "b" without Alt and Shift, with exactly the platform's modifier. */
export function isSidebarShortcut(event: ShortcutKeys, apple: boolean): boolean {
  if (event.key.toLowerCase() !== "b" || event.altKey || event.shiftKey) return false;
  return apple ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
}

/** Terminals keep Control+B for themselves: it means something to the programs running in them. */
export function insideTerminalViewport(element: Element | null): boolean {
  return element !== null && element.closest(".terminal-pane-viewport") !== null;
}
