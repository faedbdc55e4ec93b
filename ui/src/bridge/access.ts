import type { TravikBridge } from "./bridge";

/**
 * The page's bridge. Outside the application's windows there is none, and a screen's first call then fails
 * as a call of a missing member, which its failure guard shows.
 */
export function travik(): TravikBridge {
  return window.travik as TravikBridge;
}
