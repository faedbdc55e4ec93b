import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it, vi } from "vitest";
import { createBridge, installBridge, isShellMadeBridge, type TravikBridge } from "./bridge";
import { BridgeCommandError } from "./errors";
import type { BridgeRuntime } from "./runtime";

type Kind = "call" | "nothing" | "send" | "event" | "stream";
interface Member {
  member: keyof TravikBridge;
  kind: Kind;
  target: string;
  key?: string;
}

// What every member sends, as the screens rely on it.
const MEMBERS: Member[] = [
  { member: "getBuildMetadata", kind: "call", target: "app_build_metadata" },
  { member: "getAppUpdate", kind: "call", target: "app_update_status" },
  { member: "checkAppUpdate", kind: "call", target: "app_update_check" },
  { member: "openAppUpdateDownload", kind: "call", target: "app_update_open_download" },
  { member: "announceAppUpdate", kind: "call", target: "app_update_announce", key: "request" },
  { member: "onAppUpdateChanged", kind: "event", target: "app-update:changed" },
  { member: "detectClis", kind: "call", target: "cli_detect" },
  { member: "validateClis", kind: "call", target: "cli_validate" },
  { member: "revalidateCli", kind: "call", target: "cli_revalidate", key: "request" },
  { member: "getDefaultCli", kind: "call", target: "cli_get_default" },
  { member: "setDefaultCli", kind: "nothing", target: "cli_set_default", key: "cliId" },
  { member: "getAutonomousMode", kind: "call", target: "settings_get_autonomous_mode" },
  { member: "setAutonomousMode", kind: "call", target: "settings_set_autonomous_mode", key: "request" },
  { member: "getInheritUserCliConfig", kind: "call", target: "settings_get_inherit_user_cli_config" },
  { member: "setInheritUserCliConfig", kind: "call", target: "settings_set_inherit_user_cli_config", key: "request" },
  { member: "getAllowedModels", kind: "call", target: "settings_get_allowed_models" },
  { member: "setAllowedModels", kind: "call", target: "settings_set_allowed_models", key: "request" },
  { member: "getEnabledClis", kind: "call", target: "settings_get_enabled_clis" },
  { member: "setEnabledClis", kind: "call", target: "settings_set_enabled_clis", key: "request" },
  { member: "getOrchestratorModel", kind: "call", target: "settings_get_orchestrator_model" },
  { member: "setOrchestratorModel", kind: "call", target: "settings_set_orchestrator_model", key: "request" },
  { member: "getMaxPanelsPerModelEffort", kind: "call", target: "settings_get_max_panels_per_model_effort" },
  { member: "setMaxPanelsPerModelEffort", kind: "call", target: "settings_set_max_panels_per_model_effort", key: "request" },
  { member: "getQuotaMenuBarVisible", kind: "call", target: "settings_get_quota_menu_bar_visible" },
  { member: "setQuotaMenuBarVisible", kind: "call", target: "settings_set_quota_menu_bar_visible", key: "request" },
  { member: "listSkills", kind: "call", target: "skills_list" },
  { member: "setSkillEnabled", kind: "call", target: "skills_set_enabled", key: "request" },
  { member: "installSkill", kind: "call", target: "skills_install", key: "request" },
  { member: "onSkillsChanged", kind: "event", target: "skills:changed" },
  { member: "getAuthStatus", kind: "call", target: "auth_status" },
  { member: "getSignInEnvironment", kind: "call", target: "auth_environment" },
  { member: "startAuthLogin", kind: "call", target: "auth_start_login", key: "request" },
  { member: "cancelAuthLogin", kind: "call", target: "auth_cancel_login" },
  { member: "signOut", kind: "call", target: "auth_sign_out" },
  { member: "getAccountProfile", kind: "call", target: "auth_account_profile" },
  { member: "onAuthChanged", kind: "event", target: "auth:changed" },
  { member: "listMcps", kind: "call", target: "mcps_list" },
  { member: "setMcpEnabled", kind: "call", target: "mcps_set_enabled", key: "request" },
  { member: "installMcp", kind: "call", target: "mcps_install", key: "request" },
  { member: "removeMcp", kind: "call", target: "mcps_remove", key: "request" },
  { member: "onMcpsChanged", kind: "event", target: "mcps:changed" },
  { member: "getMcpCredentials", kind: "call", target: "mcps_credentials" },
  { member: "setMcpSecret", kind: "call", target: "mcps_set_secret", key: "request" },
  { member: "deleteMcpSecret", kind: "call", target: "mcps_delete_secret", key: "request" },
  { member: "onMcpCredentialsChanged", kind: "event", target: "mcps:credentials-changed" },
  { member: "getVoiceSettings", kind: "call", target: "voice_get_settings" },
  { member: "setVoiceSettings", kind: "call", target: "voice_set_settings", key: "request" },
  { member: "setVoiceApiKey", kind: "call", target: "voice_set_api_key", key: "request" },
  { member: "deleteVoiceApiKey", kind: "call", target: "voice_delete_api_key" },
  { member: "transcribeVoice", kind: "call", target: "voice_transcribe", key: "request" },
  { member: "listMcpOAuthStates", kind: "call", target: "mcp_oauth_list_states" },
  { member: "startMcpOAuthLogin", kind: "call", target: "mcp_oauth_start_login", key: "request" },
  { member: "cancelMcpOAuthLogin", kind: "nothing", target: "mcp_oauth_cancel_login", key: "request" },
  { member: "submitMcpOAuthRedirect", kind: "call", target: "mcp_oauth_submit_redirect", key: "request" },
  { member: "onMcpOAuthLoginProgress", kind: "event", target: "mcp-oauth:login-progress" },
  { member: "onMcpOAuthStatesChanged", kind: "event", target: "mcp-oauth:changed" },
  { member: "getQwenConsoleLogin", kind: "call", target: "quota_qwen_console_login" },
  { member: "startQwenConsoleLogin", kind: "call", target: "quota_qwen_start_console_login" },
  { member: "cancelQwenConsoleLogin", kind: "nothing", target: "quota_qwen_cancel_console_login" },
  { member: "storeQwenAccessToken", kind: "call", target: "quota_qwen_store_access_token", key: "request" },
  { member: "onQwenConsoleLoginProgress", kind: "event", target: "quota:qwen-login-progress" },
  { member: "getQuotaLive", kind: "call", target: "quota_live_state" },
  { member: "refreshQuotaLive", kind: "call", target: "quota_live_refresh", key: "request" },
  { member: "onQuotaLiveUpdate", kind: "event", target: "quota:live-update" },
  { member: "openApp", kind: "nothing", target: "menu_bar_open_app" },
  { member: "fitMenuBarPanel", kind: "nothing", target: "menu_bar_panel_fit", key: "height" },
  { member: "listCliModels", kind: "call", target: "cli_list_models", key: "request" },
  { member: "getEnvironmentDiagnostics", kind: "call", target: "environment_diagnostics", key: "request" },
  { member: "listLeaderboardCategories", kind: "call", target: "leaderboard_categories" },
  { member: "readDevelopmentProfile", kind: "call", target: "development_profile_read", key: "request" },
  { member: "writeDevelopmentProfile", kind: "call", target: "development_profile_write", key: "request" },
  { member: "readDefaultDevelopmentProfile", kind: "call", target: "development_profile_read_default" },
  { member: "writeDefaultDevelopmentProfile", kind: "call", target: "development_profile_write_default", key: "request" },
  { member: "readCustomProfileModels", kind: "call", target: "custom_profile_models_read" },
  { member: "writeCustomProfileModels", kind: "call", target: "custom_profile_models_write", key: "request" },
  { member: "listProjectHistoryProjects", kind: "call", target: "project_history_projects" },
  { member: "getProjectHistoryReport", kind: "call", target: "project_history_report", key: "request" },
  { member: "listImageCliStatuses", kind: "call", target: "image_cli_statuses" },
  { member: "listGenerationApis", kind: "call", target: "generation_apis_list" },
  { member: "saveGenerationApi", kind: "call", target: "generation_apis_save", key: "request" },
  { member: "setGenerationApiEnabled", kind: "call", target: "generation_apis_set_enabled", key: "request" },
  { member: "reorderGenerationApi", kind: "call", target: "generation_apis_reorder", key: "request" },
  { member: "removeGenerationApi", kind: "call", target: "generation_apis_remove", key: "request" },
  { member: "testGenerationApi", kind: "call", target: "generation_apis_test", key: "request" },
  { member: "onGenerationApisChanged", kind: "event", target: "generation-apis:changed" },
  { member: "getOpenRouterKeyState", kind: "call", target: "openrouter_key_state" },
  { member: "saveOpenRouterKey", kind: "call", target: "openrouter_save_key", key: "request" },
  { member: "testOpenRouterKey", kind: "call", target: "openrouter_test_key" },
  { member: "removeOpenRouterKey", kind: "call", target: "openrouter_remove_key" },
  { member: "listOpenRouterModels", kind: "call", target: "openrouter_list_models" },
  { member: "getOpenRouterSelection", kind: "call", target: "openrouter_get_selection" },
  { member: "setOpenRouterSelection", kind: "call", target: "openrouter_set_selection", key: "request" },
  { member: "chooseWorkstationFolder", kind: "call", target: "workstation_choose_folder" },
  { member: "createWorkstation", kind: "call", target: "workstation_create", key: "request" },
  { member: "listRestorableWorkstations", kind: "call", target: "workstation_list_restorable" },
  { member: "listWorkstationSessions", kind: "call", target: "workstation_list_sessions" },
  { member: "restoreWorkstation", kind: "call", target: "workstation_restore", key: "request" },
  { member: "listWorkstations", kind: "call", target: "workstation_list" },
  { member: "listWorkstationWorktrees", kind: "call", target: "workstation_list_worktrees" },
  { member: "getWorkstationWorktree", kind: "call", target: "workstation_get_worktree", key: "request" },
  { member: "listTerminals", kind: "call", target: "terminal_list", key: "request" },
  { member: "getTerminalBacklog", kind: "call", target: "terminal_backlog", key: "request" },
  { member: "getTerminalGitCheckout", kind: "call", target: "terminal_git_checkout", key: "request" },
  { member: "openTerminalLink", kind: "call", target: "terminal_open_link", key: "request" },
  { member: "closeTerminal", kind: "nothing", target: "terminal_close", key: "request" },
  { member: "closeWorkstation", kind: "nothing", target: "workstation_close", key: "request" },
  { member: "closeWorkstationSession", kind: "call", target: "workstation_close_session", key: "request" },
  { member: "sendTerminalInput", kind: "send", target: "terminal_input", key: "payload" },
  { member: "resizeTerminal", kind: "send", target: "terminal_resize", key: "payload" },
  { member: "onTerminalData", kind: "stream", target: "data" },
  { member: "onTerminalStatus", kind: "stream", target: "status" },
  { member: "onTerminalRemoved", kind: "stream", target: "removed" },
  { member: "onWorkstationStatus", kind: "event", target: "workstation:status" },
  { member: "listPanelTasks", kind: "call", target: "panel_task_list", key: "request" },
  { member: "onPanelTaskChanged", kind: "event", target: "panel-task:changed" },
  { member: "onPanelStallChanged", kind: "event", target: "panel-stall:changed" },
  { member: "listModelSwitchAdvice", kind: "call", target: "model_switch_list" },
  { member: "onModelSwitchAdviceChanged", kind: "event", target: "model-switch:changed" },
];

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

interface TableEntry {
  name: string;
  kind: "forwarded" | "native";
  channel?: string;
  argument: string | null;
}
const commandTablePath = fileURLToPath(new URL("../../../desk/commands/command-table.json", import.meta.url));
const commandTable: TableEntry[] = JSON.parse(readFileSync(commandTablePath, "utf8")).commands;

describe("bridge members", () => {
  it("has exactly the 118 members of the table", () => {
    const { runtime } = recordingRuntime();
    const bridge = createBridge({ runtime, reportError: () => {} });
    expect(Object.keys(bridge).sort()).toEqual(MEMBERS.map((m) => m.member).sort());
    expect(MEMBERS).toHaveLength(118);
  });

  it.each(MEMBERS)("$member sends $target", async ({ member, kind, target, key }) => {
    const { runtime, recorded } = recordingRuntime();
    const bridge = createBridge({ runtime, reportError: () => {} });
    await flush();
    recorded.invokes.length = 0;
    recorded.listens.length = 0;
    const fn = bridge[member] as (arg?: unknown) => unknown;
    const sentinel = { sentinel: member };

    if (kind === "event") {
      const handler = () => {};
      expect(typeof fn(handler)).toBe("function");
      expect(recorded.listens.map((l) => [l.event, l.handler])).toEqual([[target, handler]]);
      expect(recorded.invokes).toEqual([]);
      return;
    }
    if (kind === "stream") {
      expect(typeof fn(() => {})).toBe("function");
      await flush();
      expect(recorded.invokes.map((i) => i.command)).toEqual(["terminal_stream_open", "terminal_stream_read"]);
      return;
    }

    const result = fn(key === undefined ? undefined : sentinel);
    if (kind === "send") {
      expect(result).toBeUndefined();
    } else if (kind === "nothing") {
      await expect(result).resolves.toBeUndefined();
    } else {
      await expect(result).resolves.toBe(`answer of ${target}`);
    }
    const sent = recorded.invokes.filter((i) => !i.command.startsWith("terminal_stream_"));
    expect(sent).toEqual([{ command: target, args: key === undefined ? undefined : { [key]: sentinel } }]);
  });

  it.each([
    { member: "refreshQuotaLive" as const, args: { request: {} } },
    { member: "listTerminals" as const, args: { request: null } },
    { member: "installSkill" as const, args: {} },
    { member: "setDefaultCli" as const, args: {} },
  ])("$member called without an argument sends $args", async ({ member, args }) => {
    const { runtime, recorded } = recordingRuntime();
    const bridge = createBridge({ runtime, reportError: () => {} });
    await (bridge[member] as () => Promise<unknown>)();
    expect(recorded.invokes.at(-1)).toEqual({ command: expect.any(String), args });
  });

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

describe("installBridge", () => {
  it("installs nothing and subscribes to nothing without the host object", () => {
    const listen = vi.fn();
    const host: Record<string, unknown> = {};
    const installed = installBridge({ host, reportError: () => {}, runtime: { invoke: vi.fn(), listen } });
    expect(installed).toBeUndefined();
    expect(host.travik).toBeUndefined();
    expect(listen).not.toHaveBeenCalled();
  });

  it("installs a shell-made bridge over the host object's runtime", async () => {
    const invoke = vi.fn(() => Promise.resolve([]));
    const listen = vi.fn(() => Promise.resolve(() => Promise.resolve()));
    const host: Record<string, unknown> = { __TRAVIK_HOST__: { windowLabel: "main", invoke, listen } };
    const installed = installBridge({ host, reportError: () => {} });
    expect(host.travik).toBe(installed);
    expect(isShellMadeBridge(installed)).toBe(true);
    expect(isShellMadeBridge({ ...installed })).toBe(false);
    await expect(installed!.listWorkstations()).resolves.toEqual([]);
    expect(invoke).toHaveBeenCalledWith("workstation_list");
    expect(listen).toHaveBeenCalledWith("terminal:status", expect.any(Function));
  });
});

describe("agreement with the shell's command table", () => {
  const sentByBridge = MEMBERS.filter((m) => m.kind !== "event" && m.kind !== "stream").map((m) => ({
    name: m.target,
    argument: m.key ?? null,
  }));
  sentByBridge.push({ name: "terminal_stream_open", argument: null }, { name: "terminal_stream_read", argument: null });

  it.each(sentByBridge)("$name is in the table with argument $argument", ({ name, argument }) => {
    const entry = commandTable.find((c) => c.name === name);
    expect(entry, `${name} is missing from the shell's table`).toBeDefined();
    expect(entry!.argument).toBe(argument);
  });

  it("knows every command of the table but the shell's own failure report", () => {
    const known = new Set(sentByBridge.map((c) => c.name));
    const unknown = commandTable.map((c) => c.name).filter((name) => !known.has(name));
    expect(unknown).toEqual(["renderer_report_failure"]);
    expect(known.size).toBe(103);
  });

  it.each(commandTable.filter((c) => c.kind === "forwarded"))("$name is its channel with ':' and '-' turned into '_'", ({ name, channel }) => {
    expect(channel!.replace(/[:-]/g, "_")).toBe(name);
  });
});
