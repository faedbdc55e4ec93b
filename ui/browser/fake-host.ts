/**
 * A stand-in for the object the window host injects into the application's pages. It is installed as an init
 * script, before the page's own scripts, so the page's real bridge runs over it. Forwarded commands answer
 * from the fixture files; the native terminal commands keep a small pull stream that the test fills. A test
 * drives it through `window.__travikFake`.
 *
 * The function is serialised into the page: it must not use anything from its module.
 */

export interface FakeHostConfig {
  windowLabel: string;
  /** Command name to its argument key (null: none) and channel, from the shell's command table. */
  commands: Record<string, { argument: string | null; channel?: string }>;
  /** Command name to its JSON answer. */
  answers: Record<string, unknown>;
  /** Command name to the value the call is rejected with. */
  failures: Record<string, unknown>;
  /** The answer of `terminal_list` (only a workstation's own when the request names one). */
  terminals: unknown[];
  /** The answer of `terminal_backlog` per terminal id; an empty backlog for the others. */
  backlogs: Record<string, { data: string; endOffset: number }>;
  /** Commands whose calls wait until the test settles them with `settle`. */
  held: string[];
  /** Local storage entries written before the page's scripts run (on every load). */
  localStorage: Record<string, string>;
}

export interface FakeCall {
  command: string;
  args: unknown;
}

export function installFakeHost(config: FakeHostConfig): void {
  const copy = <T,>(value: T): T => (value === undefined ? (null as T) : JSON.parse(JSON.stringify(value)));
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: FakeCall[] = [];
  let queued: unknown[] = [];
  let wakeReader: (() => void) | null = null;
  const violations: string[] = [];
  const waiting: Array<{ command: string; resolve: (value: unknown) => void; reject: (error: unknown) => void }> = [];

  document.addEventListener("securitypolicyviolation", (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
  for (const [key, value] of Object.entries(config.localStorage)) localStorage.setItem(key, value);

  const readStream = (): Promise<unknown[]> => {
    if (queued.length > 0) {
      const batch = queued;
      queued = [];
      return Promise.resolve(batch);
    }
    // Like the shell, an idle read answers an empty batch after a while.
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        wakeReader = null;
        resolve([]);
      }, 250);
      wakeReader = () => {
        clearTimeout(timer);
        wakeReader = null;
        const batch = queued;
        queued = [];
        resolve(batch);
      };
    });
  };

  const invoke = async (command: string, args?: Record<string, unknown>): Promise<unknown> => {
    calls.push({ command, args: args === undefined ? null : copy(args) });
    if (command.startsWith("plugin:window|")) return null;
    const entry = config.commands[command];
    if (entry === undefined) throw `Command ${command} not found`;
    if (entry.argument !== null && (args === undefined || !(entry.argument in args))) {
      throw `invalid args \`${entry.argument}\` for command \`${command}\`: command ${command} missing required key ${entry.argument}`;
    }
    if (command in config.failures) throw copy(config.failures[command]);
    if (config.held.includes(command)) {
      return new Promise((resolve, reject) => waiting.push({ command, resolve, reject }));
    }
    switch (command) {
      case "terminal_stream_open":
        queued = [];
        wakeReader?.();
        return { offsetUnit: "utf8-bytes" };
      case "terminal_stream_read":
        return readStream();
      case "terminal_list": {
        const workstationId = (args?.request as { workstationId?: unknown } | null)?.workstationId;
        const listed = config.terminals.filter(
          (t) => typeof workstationId !== "string" || (t as { workstationId?: unknown }).workstationId === workstationId,
        );
        return copy(listed);
      }
      case "terminal_backlog": {
        const terminalId = (args?.request as { terminalId?: unknown } | null)?.terminalId;
        return copy(config.backlogs[String(terminalId)] ?? { data: "", endOffset: 0 });
      }
      case "terminal_input":
      case "terminal_resize":
      case "menu_bar_panel_fit":
      case "menu_bar_open_app":
      case "renderer_report_failure":
        return null;
    }
    if (command in config.answers) return copy(config.answers[command]);
    throw { message: `${entry.channel ?? command}: the travik core is unavailable: no answer recorded for ${command}` };
  };

  const listen = async (event: string, handler: (payload: unknown) => void) => {
    calls.push({ command: "plugin:event|listen", args: { event } });
    let set = listeners.get(event);
    if (set === undefined) listeners.set(event, (set = new Set()));
    set.add(handler);
    return async () => {
      set.delete(handler);
    };
  };

  Object.defineProperty(window, "__TRAVIK_HOST__", {
    value: Object.freeze({ windowLabel: config.windowLabel, invoke, listen }),
    configurable: false,
    writable: false,
  });
  Object.defineProperty(window, "__travikFake", {
    value: {
      calls,
      violations,
      emit(event: string, payload: unknown) {
        for (const handler of Array.from(listeners.get(event) ?? [])) handler(copy(payload));
      },
      push(items: unknown[]) {
        queued.push(...copy(items));
        wakeReader?.();
      },
      /** Answers (or fails) the oldest held call of `command`; false when none waits. */
      settle(command: string, outcome: { value?: unknown; error?: unknown }) {
        const at = waiting.findIndex((w) => w.command === command);
        if (at < 0) return false;
        const [call] = waiting.splice(at, 1);
        if ("error" in outcome) call!.reject(copy(outcome.error));
        else call!.resolve(copy(outcome.value));
        return true;
      },
      listening(event: string) {
        return (listeners.get(event)?.size ?? 0) > 0;
      },
    },
  });
}
