import type { TravikBridge } from "./bridge";

/**
 * The page's bridge. Outside the application's windows there is none, and a screen's first call then fails
 * with a `TypeError` that says so, which its failure guard shows.
 */
export function travik(): TravikBridge {
  const bridge = window.travik;
  if (bridge === undefined) {
    throw new TypeError("window.travik is missing: the page runs outside the application's windows");
  }
  return bridge;
}
