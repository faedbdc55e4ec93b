import { z } from "zod";
import { TerminalStreamClient } from "../terminal-stream/client";
import type {
  TerminalDataEvent,
  TerminalRemovedEvent,
  TerminalStatusEvent,
} from "../terminal-stream/items";
import {
  commandMembers,
  type CommandMemberMakers,
  type CommandMembers,
  type CommandName,
  type OmittedArgument,
} from "./commands";
import { wrapFailure } from "./errors";
import { createDefaultRuntime, hostCarriesInterface, type BridgeRuntime, type Unlisten } from "./runtime";

/** Ends a subscription; calling it again does nothing. */
export type Unsubscribe = () => void;
export type EventHandler = (payload: unknown) => void;
export type ErrorReporter = (error: unknown) => void;

/** The members that subscribe to an event the shell or the core emits to the page. */
export interface EventMembers {
  onAppUpdateChanged(handler: EventHandler): Unsubscribe;
  onSkillsChanged(handler: EventHandler): Unsubscribe;
  onAuthChanged(handler: EventHandler): Unsubscribe;
  onMcpsChanged(handler: EventHandler): Unsubscribe;
  onMcpCredentialsChanged(handler: EventHandler): Unsubscribe;
  onMcpOAuthLoginProgress(handler: EventHandler): Unsubscribe;
  onMcpOAuthStatesChanged(handler: EventHandler): Unsubscribe;
  onQwenConsoleLoginProgress(handler: EventHandler): Unsubscribe;
  onQuotaLiveUpdate(handler: EventHandler): Unsubscribe;
  onGenerationApisChanged(handler: EventHandler): Unsubscribe;
  onWorkstationStatus(handler: EventHandler): Unsubscribe;
  onPanelTaskChanged(handler: EventHandler): Unsubscribe;
  onPanelStallChanged(handler: EventHandler): Unsubscribe;
  onModelSwitchAdviceChanged(handler: EventHandler): Unsubscribe;
}

/** The members that register a listener on the terminal output stream client. */
export interface StreamMembers {
  onTerminalData(listener: (event: TerminalDataEvent) => void): Unsubscribe;
  onTerminalStatus(listener: (event: TerminalStatusEvent) => void): Unsubscribe;
  onTerminalRemoved(listener: (event: TerminalRemovedEvent) => void): Unsubscribe;
}

/**
 * `window.travik`: the one object through which the screens reach the shell. The members that call a command
 * come from the shell's command table (`CommandMembers`); the others subscribe to events or listen to the
 * terminal stream. Answers and event payloads are handed over unchanged; each screen checks what it reads. A
 * failed call rejects with a `BridgeCommandError`.
 */
export interface TravikBridge extends CommandMembers, EventMembers, StreamMembers {}

declare global {
  interface Window {
    travik?: TravikBridge;
  }
}

/** The shell's own event of a terminal's change of status, which the stream client takes for the page's life. */
const TERMINAL_STATUS_EVENT = "terminal:status";
const TERMINAL_INPUT: CommandName = "terminal_input";

const inputPayloadSchema = z.object({ terminalId: z.string(), data: z.string() });

export interface CreateBridgeOptions {
  runtime: BridgeRuntime;
  reportError: ErrorReporter;
  /**
   * The page's window: when it is hidden for good ("pagehide" not kept in the back-forward cache) the
   * terminal stream's read loop ends. Script of a page that reloaded may still run its reads' answers, and
   * its reads would take the output of the page that replaced it.
   */
  page?: EventTarget;
}

/**
 * Builds the bridge over a runtime: creates the terminal stream client, subscribes it to "terminal:status"
 * for the page's life, and answers the member object.
 *
 * Threading: the page's event loop only. Calls are independent: the bridge neither queues nor orders them.
 */
export function createBridge({ runtime, reportError, page }: CreateBridgeOptions): TravikBridge {
  const report: ErrorReporter = (error) => {
    try {
      reportError(error);
    } catch {
      // Reporting must never raise a second failure.
    }
  };
  const stream = new TerminalStreamClient((command, args) => runtime.invoke(command, args), report);
  page?.addEventListener("pagehide", (event) => {
    if (!("persisted" in event && event.persisted === true)) stream.stop();
  });

  const invokeWrapped = async (command: CommandName, args?: Record<string, unknown>): Promise<unknown> => {
    try {
      return await runtime.invoke(command, args);
    } catch (failure) {
      throw wrapFailure(command, failure);
    }
  };

  // A member that takes an argument sends it under its key; called without one it sends the table's value for
  // an omitted argument, else no key, and the shell answers with its missing-argument refusal. A member whose
  // command reads no argument sends no argument object at all.
  const argsFor = (
    key: string | null,
    value: unknown,
    omitted?: OmittedArgument,
  ): Record<string, unknown> | undefined => {
    if (key === null) return undefined;
    if (value !== undefined) return { [key]: value };
    return omitted === undefined ? {} : { [key]: omitted.value };
  };
  const make: CommandMemberMakers = {
    answer: (command, key, omitted) => (value) => invokeWrapped(command, argsFor(key, value, omitted)),
    nothing: (command, key, omitted) => async (value) => {
      await invokeWrapped(command, argsFor(key, value, omitted));
    },
    atOnce: (command, key, omitted) => (value) => {
      invokeWrapped(command, argsFor(key, value, omitted)).catch(report);
    },
  };
  const commands = commandMembers(make);

  // A terminal's input goes one call at a time, in order: the shell runs commands as concurrent tasks, so two
  // keystrokes sent together could reach the terminal swapped. What is typed while a call is under way goes
  // in the next call, joined.
  const inputInFlight = new Map<string, string>();
  const sendInput = (terminalId: string, data: string) => {
    inputInFlight.set(terminalId, "");
    invokeWrapped(TERMINAL_INPUT, { payload: { terminalId, data } })
      .catch(report)
      .finally(() => {
        const next = inputInFlight.get(terminalId) ?? "";
        if (next === "") inputInFlight.delete(terminalId);
        else sendInput(terminalId, next);
      });
  };
  const sendTerminalInput = (payload?: unknown) => {
    const input = inputPayloadSchema.safeParse(payload);
    if (!input.success) {
      // The shell refuses it with the reason, which goes to the reporter.
      commands.sendTerminalInput(payload);
      return;
    }
    const { terminalId, data } = input.data;
    const waiting = inputInFlight.get(terminalId);
    if (waiting === undefined) sendInput(terminalId, data);
    else inputInFlight.set(terminalId, waiting + data);
  };

  const subscribe =
    (event: string) =>
    (handler: EventHandler): Unsubscribe => {
      let ended = false;
      let unlisten: Unlisten | null = null;
      const end = (fn: Unlisten) => {
        try {
          Promise.resolve(fn()).catch(report);
        } catch (error) {
          report(error);
        }
      };
      runtime.listen(event, handler).then(
        (fn) => {
          if (ended) end(fn);
          else unlisten = fn;
        },
        (failure) => report(failure),
      );
      return () => {
        if (ended) return;
        ended = true;
        if (unlisten !== null) {
          const fn = unlisten;
          unlisten = null;
          end(fn);
        }
      };
    };

  const bridge: TravikBridge = {
    ...commands,
    getTerminalBacklog: async (request?: unknown) => {
      // The backlog must be taken after the stream was opened, so that every byte past its end arrives
      // as a stream item. An opening failure is handed on as it came.
      await stream.waitUntilLive();
      return commands.getTerminalBacklog(request);
    },
    sendTerminalInput,
    onAppUpdateChanged: subscribe("app-update:changed"),
    onSkillsChanged: subscribe("skills:changed"),
    onAuthChanged: subscribe("auth:changed"),
    onMcpsChanged: subscribe("mcps:changed"),
    onMcpCredentialsChanged: subscribe("mcps:credentials-changed"),
    onMcpOAuthLoginProgress: subscribe("mcp-oauth:login-progress"),
    onMcpOAuthStatesChanged: subscribe("mcp-oauth:changed"),
    onQwenConsoleLoginProgress: subscribe("quota:qwen-login-progress"),
    onQuotaLiveUpdate: subscribe("quota:live-update"),
    onGenerationApisChanged: subscribe("generation-apis:changed"),
    onWorkstationStatus: subscribe("workstation:status"),
    onPanelTaskChanged: subscribe("panel-task:changed"),
    onPanelStallChanged: subscribe("panel-stall:changed"),
    onModelSwitchAdviceChanged: subscribe("model-switch:changed"),
    onTerminalData: (listener) => stream.onData(listener),
    onTerminalStatus: (listener) => stream.onStatus(listener),
    onTerminalRemoved: (listener) => stream.onRemoved(listener),
  };

  // The stream client holds "exited" status changes until the stream has delivered the terminal's end.
  subscribe(TERMINAL_STATUS_EVENT)((payload) => stream.acceptStatusEvent(payload));

  return bridge;
}

export interface InstallBridgeOptions {
  host: unknown;
  reportError: ErrorReporter;
  runtime?: BridgeRuntime;
}

/**
 * Installs the bridge as `host.travik` when, and only when, `host` carries the window host's interface
 * object; answers the bridge, or undefined when nothing was installed.
 */
export function installBridge({ host, reportError, runtime }: InstallBridgeOptions): TravikBridge | undefined {
  if (!hostCarriesInterface(host)) return undefined;
  const bridge = createBridge({
    runtime: runtime ?? createDefaultRuntime(host),
    reportError,
    page: host instanceof EventTarget ? host : undefined,
  });
  host.travik = bridge;
  return bridge;
}
