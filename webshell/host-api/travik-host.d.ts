/**
 * The object the window host injects into the top frame of every application page, before any page script
 * runs, as `window.__TRAVIK_HOST__`. It exists only inside the application's own web views (never in a
 * plain browser, never in sub-frames), so its presence is how a page knows it runs inside the shell.
 *
 * The window host (webshell/) implements it; the web UI's bridge (ui/) is its only user. Both sides take
 * the shape from this file.
 */
export interface TravikHost {
  /** The label of the window this page runs in ("main", "signin", "menubar", ...). */
  readonly windowLabel: string;

  /**
   * Calls one named native command with an object of named arguments (or none).
   *
   * Resolves with the command's JSON answer. Rejects with the value the shell refused with, unchanged:
   * - a command's own failure: the object `{ message: string }`;
   * - a refusal before any command ran (unknown name, missing or unfit argument, a framework command the
   *   window is not granted): a plain string such as "Command foo not found".
   */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;

  /**
   * Subscribes to a named event that native code emits to the pages. Registration goes through the
   * command "plugin:event|listen" (so the window's grants apply); the promise resolves once the shell has
   * registered it, with a function that ends the subscription (through "plugin:event|unlisten").
   * The handler receives only the event's payload. Rejects like `invoke` when the shell refuses.
   */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => Promise<void>>;
}

declare global {
  interface Window {
    __TRAVIK_HOST__?: TravikHost;
  }
}
