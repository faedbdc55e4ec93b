import { readFileSync } from "node:fs";
import { describe, expect, it, vi } from "vitest";
import { commandTablePath, readCommandTable } from "../../tools/generate-command-table";
import { STREAM_OPEN_COMMAND, STREAM_READ_COMMAND } from "../terminal-stream/client";
import { encodeRawFrame } from "../terminal-stream/raw-frame";
import { createBridge, installBridge, type TravikBridge } from "./bridge";
import { BridgeCommandError } from "./errors";
import type { BridgeRuntime } from "./runtime";

// The members that call a command, as the shell's command table names them: what each sends and answers is
// read from the table, the one list of the commands.
const TABLE = readCommandTable(JSON.parse(readFileSync(commandTablePath, "utf8")));
const COMMAND_MEMBERS = TABLE.flatMap(({ name, argument, member }) =>
  member === null ? [] : [{ member: member.name, command: name, argument, returns: member.returns, omitted: member.omitted }],
);

// The members that call no command: subscriptions to the events the shell or the core emits, and the
// listeners of the terminal stream client.
const EVENT_MEMBERS: Array<{ member: keyof TravikBridge; event: string }> = [
  { member: "onAppUpdateChanged", event: "app-update:changed" },
  { member: "onSkillsChanged", event: "skills:changed" },
  { member: "onAuthChanged", event: "auth:changed" },
  { member: "onMcpsChanged", event: "mcps:changed" },
  { member: "onMcpCredentialsChanged", event: "mcps:credentials-changed" },
  { member: "onMcpOAuthLoginProgress", event: "mcp-oauth:login-progress" },
  { member: "onMcpOAuthStatesChanged", event: "mcp-oauth:changed" },
  { member: "onQwenConsoleLoginProgress", event: "quota:qwen-login-progress" },
  { member: "onQuotaLiveUpdate", event: "quota:live-update" },
  { member: "onGenerationApisChanged", event: "generation-apis:changed" },
  { member: "onWorkstationStatus", event: "workstation:status" },
  { member: "onPanelTaskChanged", event: "panel-task:changed" },
  { member: "onPanelStallChanged", event: "panel-stall:changed" },
  { member: "onModelSwitchAdviceChanged", event: "model-switch:changed" },
];
const STREAM_MEMBERS: Array<keyof TravikBridge> = ["onTerminalData", "onTerminalStatus", "onTerminalRemoved"];

/** Calls a member by name with at most one argument, the way a screen does. */
function callMember(bridge: TravikBridge, member: string, argument?: unknown): unknown {
  const fn: unknown = Reflect.get(bridge, member);
  if (typeof fn !== "function") throw new TypeError(`the bridge has no member ${member}`);
  return argument === undefined ? fn() : fn(argument);
}

interface Recorded {
  invokes: Array<{ command: string; args: Record<string, unknown> | undefined }>;
  listens: Array<{ event: string; handler: (payload: unknown) => void; unlisten: ReturnType<typeof vi.fn> }>;
}

/** A runtime that records every call and answers "answer of <command>" (stream reads never answer). */
function recordingRuntime(overrides: Partial<BridgeRuntime> = {}): { runtime: BridgeRuntime; recorded: Recorded } {
  const recorded: Recorded = { invokes: [], listens: [] };
  const runtime: BridgeRuntime = {
    invoke: (command, args) => {
      recorded.invokes.push({ command, args });
      if (command === "terminal_stream_read") return new Promise(() => {});
      return Promise.resolve(`answer of ${command}`);
    },
    listen: (event, handler) => {
      const unlisten = vi.fn();
      recorded.listens.push({ event, handler, unlisten });
      return Promise.resolve(unlisten);
    },
    ...overrides,
  };
  return { runtime, recorded };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("bridge members", () => {
  it("has a member for every command of the table that names one, for every event and for the stream", () => {
    const { runtime } = recordingRuntime();
    const bridge = createBridge({ runtime, reportError: () => {} });
    const expected = [...COMMAND_MEMBERS.map((m) => m.member), ...EVENT_MEMBERS.map((m) => m.member), ...STREAM_MEMBERS];
    expect(Object.keys(bridge).sort()).toEqual(expected.sort());
  });

  it.each(COMMAND_MEMBERS)("$member sends $command", async ({ member, command, argument, returns }) => {
    const { runtime, recorded } = recordingRuntime();
    const bridge = createBridge({ runtime, reportError: () => {} });
    await flush();
    recorded.invokes.length = 0;
    const sentinel = { sentinel: member };

    const result = callMember(bridge, member, argument === null ? undefined : sentinel);
    if (returns === "at-once") {
      expect(result).toBeUndefined();
    } else if (returns === "nothing") {
      await expect(result).resolves.toBeUndefined();
    } else {
      await expect(result).resolves.toBe(`answer of ${command}`);
    }
    const sent = recorded.invokes.filter((i) => !i.command.startsWith("terminal_stream_"));
    expect(sent).toEqual([{ command, args: argument === null ? undefined : { [argument]: sentinel } }]);
  });

  it.each(EVENT_MEMBERS)("$member subscribes to $event", async ({ member, event }) => {
    const { runtime, recorded } = recordingRuntime();
    const bridge = createBridge({ runtime, reportError: () => {} });
    await flush();
    recorded.listens.length = 0;
    const handler = () => {};
    expect(typeof callMember(bridge, member, handler)).toBe("function");
    expect(recorded.listens.map((l) => [l.event, l.handler])).toEqual([[event, handler]]);
    expect(recorded.invokes).toEqual([]);
  });

  it.each(STREAM_MEMBERS)("%s opens the terminal stream and reads it", async (member) => {
    const { runtime, recorded } = recordingRuntime();
    const bridge = createBridge({ runtime, reportError: () => {} });
    expect(typeof callMember(bridge, member, () => {})).toBe("function");
    await flush();
    expect(recorded.invokes.map((i) => i.command)).toEqual([STREAM_OPEN_COMMAND, STREAM_READ_COMMAND]);
  });

  it.each(COMMAND_MEMBERS.filter((m) => m.argument !== null && m.returns !== "at-once"))(
    "$member called without an argument sends the table's value for an omitted one, or no key",
    async ({ member, command, argument, omitted }) => {
      const { runtime, recorded } = recordingRuntime();
      const bridge = createBridge({ runtime, reportError: () => {} });
      await callMember(bridge, member);
      const args = omitted === undefined || argument === null ? {} : { [argument]: omitted.value };
      expect(recorded.invokes.at(-1)).toEqual({ command, args });
    },
  );

  it("rejects a failed call with a BridgeCommandError naming the command", async () => {
    const failure = { message: "busy: the core is saturated" };
    const { runtime } = recordingRuntime({ invoke: () => Promise.reject(failure) });
    const bridge = createBridge({ runtime, reportError: () => {} });
    const error = await bridge.listWorkstations().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BridgeCommandError);
    expect(error).toMatchObject({ command: "workstation_list", code: "busy", message: "the core is saturated", failure });
  });

  it("hands a failed fire-and-forget send to the reporter, wrapped", async () => {
    const reportError = vi.fn();
    const { runtime } = recordingRuntime({ invoke: () => Promise.reject({ message: "the request needs a terminalId" }) });
    const bridge = createBridge({ runtime, reportError });
    expect(bridge.sendTerminalInput({ data: "x" })).toBeUndefined();
    await flush();
    const reported = reportError.mock.calls.map(([e]) => e).filter((e) => e instanceof BridgeCommandError);
    expect(reported).toHaveLength(1);
    expect(reported[0]).toMatchObject({ command: "terminal_input", message: "the request needs a terminalId" });
  });
});

describe("terminal input", () => {
  it("goes one call at a time per terminal, in order, joining what was typed meanwhile", async () => {
    const answers: Array<() => void> = [];
    const { runtime, recorded } = recordingRuntime({
      invoke: (command, args) => {
        recorded.invokes.push({ command, args });
        return command === "terminal_input" ? new Promise((resolve) => answers.push(() => resolve(null))) : new Promise(() => {});
      },
    });
    const bridge = createBridge({ runtime, reportError: () => {} });
    for (const data of ["p", "r", "i"]) bridge.sendTerminalInput({ terminalId: "terminal-1", data });
    bridge.sendTerminalInput({ terminalId: "terminal-2", data: "x" });
    const inputs = () => recorded.invokes.filter((i) => i.command === "terminal_input").map((i) => i.args);
    expect(inputs()).toEqual([{ payload: { terminalId: "terminal-1", data: "p" } }, { payload: { terminalId: "terminal-2", data: "x" } }]);
    answers.shift()!();
    await flush();
    expect(inputs().at(-1)).toEqual({ payload: { terminalId: "terminal-1", data: "ri" } });
    answers.shift()!();
    answers.shift()!();
    await flush();
    bridge.sendTerminalInput({ terminalId: "terminal-1", data: "n" });
    expect(inputs()).toHaveLength(4);
    expect(inputs().at(-1)).toEqual({ payload: { terminalId: "terminal-1", data: "n" } });
  });

  it("sends on after a refused call", async () => {
    let refuse = true;
    const reportError = vi.fn();
    const { runtime, recorded } = recordingRuntime({
      invoke: (command, args) => {
        recorded.invokes.push({ command, args });
        if (command !== "terminal_input") return new Promise(() => {});
        const answer = refuse ? Promise.reject({ message: "write refused" }) : Promise.resolve(null);
        refuse = false;
        return answer;
      },
    });
    const bridge = createBridge({ runtime, reportError });
    bridge.sendTerminalInput({ terminalId: "terminal-1", data: "a" });
    bridge.sendTerminalInput({ terminalId: "terminal-1", data: "b" });
    await flush();
    expect(recorded.invokes.filter((i) => i.command === "terminal_input").map((i) => i.args)).toEqual([
      { payload: { terminalId: "terminal-1", data: "a" } },
      { payload: { terminalId: "terminal-1", data: "b" } },
    ]);
    expect(reportError.mock.calls.filter(([e]) => e instanceof BridgeCommandError)).toHaveLength(1);
  });
});

describe("bridge subscriptions", () => {
  it("subscribes the stream client to terminal:status for the page's life", async () => {
    const { runtime, recorded } = recordingRuntime();
    const bridge = createBridge({ runtime, reportError: () => {} });
    expect(recorded.listens.map((l) => l.event)).toEqual(["terminal:status"]);
    expect(recorded.invokes).toEqual([]);
    const seen: unknown[] = [];
    bridge.onTerminalStatus((e) => seen.push(e));
    const event = { descriptor: { id: "terminal-1", status: "idle" } };
    recorded.listens[0]!.handler(event);
    expect(seen).toEqual([event]);
  });

  it("unsubscribing before the listen completed leaves no listener behind", async () => {
    let complete!: (fn: () => Promise<void>) => void;
    const unlisten = vi.fn(() => Promise.resolve());
    const runtime: BridgeRuntime = {
      invoke: () => new Promise(() => {}),
      listen: (event) => (event === "auth:changed" ? new Promise((resolve) => (complete = resolve)) : Promise.resolve(() => {})),
    };
    const bridge = createBridge({ runtime, reportError: () => {} });
    const unsubscribe = bridge.onAuthChanged(() => {});
    unsubscribe();
    expect(unlisten).not.toHaveBeenCalled();
    complete(unlisten);
    await flush();
    expect(unlisten).toHaveBeenCalledTimes(1);
    unsubscribe();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("unsubscribing after the listen calls the unlisten function once", async () => {
    const { runtime, recorded } = recordingRuntime();
    const bridge = createBridge({ runtime, reportError: () => {} });
    const unsubscribe = bridge.onSkillsChanged(() => {});
    await flush();
    unsubscribe();
    unsubscribe();
    expect(recorded.listens.at(-1)!.unlisten).toHaveBeenCalledTimes(1);
  });

  it("reports a refused listen unwrapped", async () => {
    const reportError = vi.fn();
    const refusal = "plugin:event|listen not allowed";
    const runtime: BridgeRuntime = { invoke: () => new Promise(() => {}), listen: () => Promise.reject(refusal) };
    createBridge({ runtime, reportError }).onMcpsChanged(() => {});
    await flush();
    expect(reportError).toHaveBeenCalledWith(refusal);
  });
});

describe("getTerminalBacklog", () => {
  it("opens the stream before asking for the backlog", async () => {
    const { runtime, recorded } = recordingRuntime();
    const bridge = createBridge({ runtime, reportError: () => {} });
    await bridge.getTerminalBacklog({ terminalId: "terminal-1" });
    expect(recorded.invokes.map((i) => i.command).slice(0, 3)).toEqual([
      "terminal_stream_open",
      "terminal_stream_read",
      "terminal_backlog",
    ]);
  });

  it("fails with the opening's own failure, not wrapped", async () => {
    const refusal = { message: "stream refused" };
    const { runtime } = recordingRuntime({ invoke: (command) => (command === "terminal_stream_open" ? Promise.reject(refusal) : Promise.resolve(null)) });
    const bridge = createBridge({ runtime, reportError: () => {} });
    await expect(bridge.getTerminalBacklog({ terminalId: "terminal-1" })).rejects.toBe(refusal);
  });
});

describe("a page that goes away", () => {
  // A page that reloaded may still run its reads' answers; its loop must not take the next page's output.
  it.each([
    { name: "ends the stream's reads when hidden for good", persisted: false, readsAfter: 0 },
    { name: "keeps reading when kept in the back-forward cache", persisted: true, readsAfter: 1 },
  ])("$name", async ({ persisted, readsAfter }) => {
    const reads: Array<(batch: unknown) => void> = [];
    const { runtime } = recordingRuntime({
      invoke: (command) =>
        command === "terminal_stream_read" ? new Promise((resolve) => reads.push(resolve)) : Promise.resolve(null),
    });
    const page = new EventTarget();
    const bridge = createBridge({ runtime, reportError: () => {}, page });
    const seen: string[] = [];
    bridge.onTerminalData((event) => seen.push(event.data));
    await flush();
    expect(reads).toHaveLength(1);
    page.dispatchEvent(Object.assign(new Event("pagehide"), { persisted }));
    reads[0]!([{ kind: "data", terminalId: "terminal-1", offset: 0, data: "late" }]);
    await flush();
    expect(reads.length - 1).toBe(readsAfter);
    expect(seen).toEqual(persisted ? ["late"] : []);
  });
});

describe("the offset unit of terminal output", () => {
  // The unit comes from the stream's opening, never from who built the bridge: a cut by the wrong unit
  // repeats or loses output around a multi-byte character when a backlog is replayed.
  it.each([
    { name: "the opening's unit", opening: { offsetUnit: "utf8-bytes" }, unit: "utf8-bytes", reports: 0 },
    { name: "characters when the opening names them", opening: { offsetUnit: "characters" }, unit: "characters", reports: 0 },
    { name: "characters when the opening names no unit", opening: null, unit: "characters", reports: 0 },
    { name: "characters, reported, for a unit the page does not know", opening: { offsetUnit: "utf16" }, unit: "characters", reports: 1 },
  ])("data events carry $name", async ({ opening, unit, reports }) => {
    const reportError = vi.fn();
    const reads: Array<(batch: unknown) => void> = [];
    const { runtime } = recordingRuntime({
      invoke: (command) => {
        if (command === STREAM_OPEN_COMMAND) return Promise.resolve(opening);
        return new Promise((resolve) => reads.push(resolve));
      },
    });
    const bridge = createBridge({ runtime, reportError });
    const seen: unknown[] = [];
    bridge.onTerminalData((event) => seen.push(event));
    await flush();
    reads[0]!([
      { kind: "data", terminalId: "terminal-1", offset: 4, data: "olá" },
      encodeRawFrame({ kind: "data", terminalId: "terminal-2", offset: 9, payload: new TextEncoder().encode("é") }),
    ]);
    await flush();
    expect(seen).toEqual([
      { terminalId: "terminal-1", offset: 4, data: "olá", offsetUnit: unit },
      // Raw frames carry bytes, and the stream client counts their offsets in UTF-8 bytes itself.
      { terminalId: "terminal-2", offset: 9, data: "é", offsetUnit: "utf8-bytes" },
    ]);
    expect(reportError).toHaveBeenCalledTimes(reports);
  });
});

describe("installBridge", () => {
  it("installs nothing and subscribes to nothing without the host object", () => {
    const listen = vi.fn();
    const host: Record<string, unknown> = {};
    const installed = installBridge({ host, reportError: () => {}, runtime: { invoke: vi.fn(), listen } });
    expect(installed).toBeUndefined();
    expect(host.travik).toBeUndefined();
    expect(listen).not.toHaveBeenCalled();
  });

  it("installs the bridge over the host object's runtime", async () => {
    const invoke = vi.fn(() => Promise.resolve([]));
    const listen = vi.fn(() => Promise.resolve(() => Promise.resolve()));
    const host: Record<string, unknown> = { __TRAVIK_HOST__: { windowLabel: "main", invoke, listen } };
    const installed = installBridge({ host, reportError: () => {} });
    expect(host.travik).toBe(installed);
    await expect(installed!.listWorkstations()).resolves.toEqual([]);
    expect(invoke).toHaveBeenCalledWith("workstation_list");
    expect(listen).toHaveBeenCalledWith("terminal:status", expect.any(Function));
  });
});

describe("agreement with the shell's command table", () => {
  it("leaves no command of the table uncalled: the stream client and the renderer failure script send the rest", () => {
    const withoutMember = TABLE.filter((c) => c.member === null).map((c) => c.name);
    expect(withoutMember.sort()).toEqual([STREAM_OPEN_COMMAND, STREAM_READ_COMMAND, "renderer_report_failure"].sort());
  });
});
