/** The elements that take part in a focus cycle, in document order. */
export const FOCUSABLE_SELECTOR = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(", ");

/**
 * Where Tab (or Shift+Tab) moves the focus among `count` focusable elements when the focused one is at
 * `current` (-1: none of them). Null means the key keeps its default effect.
 */
export function focusCycleTarget(count: number, current: number, shift: boolean): number | null {
  if (count <= 0) return null;
  if (current < 0) return shift ? count - 1 : 0;
  if (shift && current === 0) return count - 1;
  if (!shift && current === count - 1) return 0;
  return null;
}

/** Keeps Tab and Shift+Tab inside `container`; prevents the key's default only when it moved the focus. */
export function runFocusCycle(container: HTMLElement, event: { shiftKey: boolean; preventDefault(): void }): void {
  const focusable = Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR));
  const active = container.ownerDocument.activeElement;
  const current = active instanceof HTMLElement ? focusable.indexOf(active) : -1;
  const target = focusCycleTarget(focusable.length, current, event.shiftKey);
  if (target === null) return;
  event.preventDefault();
  focusable[target]?.focus();
}
