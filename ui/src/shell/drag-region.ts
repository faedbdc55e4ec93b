/**
 * Window dragging from the page. An element carrying `data-travik-drag-region` drags the window when pressed:
 * with the value "deep", a press anywhere inside it counts, except on interactive elements and inside
 * elements whose value is "false"; a double press toggles maximize. The window host runs both through its
 * framework commands, which only the application's windows are granted.
 */

export const DRAG_REGION_ATTRIBUTE = "data-travik-drag-region";
const START_DRAGGING = "plugin:window|start_dragging";
const TOGGLE_MAXIMIZE = "plugin:window|internal_toggle_maximize";

const INTERACTIVE = "button, a[href], input, select, textarea, label, summary, [role=button], [role=menuitem], [role=combobox], [contenteditable=''], [contenteditable=true], [tabindex]:not([tabindex='-1'])";

/** Whether a press on `target` drags the window. */
export function pressDragsWindow(target: Element | null): boolean {
  for (let element = target; element !== null; element = element.parentElement) {
    const region = element.getAttribute(DRAG_REGION_ATTRIBUTE);
    if (region === "false") return false;
    if (region === "deep") return true;
    // Any other value marks a shallow region: only a press on the region itself drags.
    if (region !== null) return element === target;
    if (element.matches(INTERACTIVE)) return false;
  }
  return false;
}

export function installDragRegions(doc: Document): void {
  doc.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element) || !pressDragsWindow(event.target)) return;
    const host = window.__TRAVIK_HOST__;
    if (host === undefined) return;
    event.preventDefault();
    const command = event.detail === 2 ? TOGGLE_MAXIMIZE : START_DRAGGING;
    host.invoke(command).catch((error: unknown) => console.error("[travik-bridge]", error));
  });
}
