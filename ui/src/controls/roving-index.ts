export type RovingKey = "ArrowUp" | "ArrowDown" | "Home" | "End";

export function isRovingKey(key: string): key is RovingKey {
  return key === "ArrowUp" || key === "ArrowDown" || key === "Home" || key === "End";
}

/** The next index of a vertical menu or list for an arrow, Home or End key; -1 when there is nothing. */
export function rovingIndex(current: number, key: RovingKey, count: number): number {
  if (count <= 0) return -1;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  if (current < 0) return key === "ArrowUp" ? count - 1 : 0;
  if (key === "ArrowDown") return (current + 1) % count;
  return (current - 1 + count) % count;
}

/**
 * Moves the focus among the enabled buttons of `container` for a roving key; answers whether it did, so the
 * caller can prevent the key's default action.
 */
export function focusByRovingKey(container: HTMLElement, key: string, selector = "button:not([disabled])"): boolean {
  if (!isRovingKey(key)) return false;
  const items = Array.from(container.querySelectorAll<HTMLElement>(selector));
  const active = container.ownerDocument.activeElement;
  const current = active instanceof HTMLElement ? items.indexOf(active) : -1;
  const next = rovingIndex(current, key, items.length);
  if (next < 0) return false;
  items[next]?.focus();
  return true;
}
