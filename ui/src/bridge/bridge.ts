import { z } from "zod";
import { TerminalStreamClient } from "../terminal-stream/client";
import type {
  TerminalDataEvent,
  TerminalRemovedEvent,
  TerminalStatusEvent,
} from "../terminal-stream/items";
import { COMMANDS as C, EVENTS as E, MENU_BAR_OPEN_APP, MENU_BAR_PANEL_FIT } from "./commands";
import { wrapFailure } from "./errors";
import { createDefaultRuntime, hostCarriesInterface, type BridgeRuntime, type Unlisten } from "./runtime";

/** Ends a subscription; calling it again does nothing. */
export type Unsubscribe = () => void;
export type EventHandler = (payload: unknown) => void;
export type ErrorReporter = (error: unknown) => void;

/**
 * `window.travik`: the one object through which the screens reach the shell. Answers and event payloads are
 * handed over unchanged; each screen reads them as it needs. A failed call rejects with a
 * `BridgeCommandError`.
 */
export interface TravikBridge {
  getBuildMetadata(): Promise<unknown>;
  getAppUpdate(): Promise<unknown>;
  checkAppUpdate(): Promise<unknown>;
  openAppUpdateDownload(): Promise<unknown>;
  announceAppUpdate(request?: unknown): Promise<unknown>;
  onAppUpdateChanged(handler: EventHandler): Unsubscribe;
  detectClis(): Promise<unknown>;
  validateClis(): Promise<unknown>;
  revalidateCli(request?: unknown): Promise<unknown>;
  getDefaultCli(): Promise<unknown>;
  setDefaultCli(cliId?: unknown): Promise<void>;
  getAutonomousMode(): Promise<unknown>;
  setAutonomousMode(request?: unknown): Promise<unknown>;
  getInheritUserCliConfig(): Promise<unknown>;
  setInheritUserCliConfig(request?: unknown): Promise<unknown>;
  getAllowedModels(): Promise<unknown>;
  setAllowedModels(request?: unknown): Promise<unknown>;
  getEnabledClis(): Promise<unknown>;
  setEnabledClis(request?: unknown): Promise<unknown>;
  getOrchestratorModel(): Promise<unknown>;
  setOrchestratorModel(request?: unknown): Promise<unknown>;
  getMaxPanelsPerModelEffort(): Promise<unknown>;
  setMaxPanelsPerModelEffort(request?: unknown): Promise<unknown>;
  getQuotaMenuBarVisible(): Promise<unknown>;
  setQuotaMenuBarVisible(request?: unknown): Promise<unknown>;
  listSkills(): Promise<unknown>;
  setSkillEnabled(request?: unknown): Promise<unknown>;
  installSkill(request?: unknown): Promise<unknown>;
  onSkillsChanged(handler: EventHandler): Unsubscribe;
  getAuthStatus(): Promise<unknown>;
  getSignInEnvironment(): Promise<unknown>;
  startAuthLogin(request?: unknown): Promise<unknown>;
  cancelAuthLogin(): Promise<unknown>;
  signOut(): Promise<unknown>;
  getAccountProfile(): Promise<unknown>;
  onAuthChanged(handler: EventHandler): Unsubscribe;
  listMcps(): Promise<unknown>;
  setMcpEnabled(request?: unknown): Promise<unknown>;
  installMcp(request?: unknown): Promise<unknown>;
  removeMcp(request?: unknown): Promise<unknown>;
  onMcpsChanged(handler: EventHandler): Unsubscribe;
  getMcpCredentials(): Promise<unknown>;
  setMcpSecret(request?: unknown): Promise<unknown>;
  deleteMcpSecret(request?: unknown): Promise<unknown>;
  onMcpCredentialsChanged(handler: EventHandler): Unsubscribe;
  getVoiceSettings(): Promise<unknown>;
  setVoiceSettings(request?: unknown): Promise<unknown>;
  setVoiceApiKey(request?: unknown): Promise<unknown>;
  deleteVoiceApiKey(): Promise<unknown>;
  transcribeVoice(request?: unknown): Promise<unknown>;
  listMcpOAuthStates(): Promise<unknown>;
  startMcpOAuthLogin(request?: unknown): Promise<unknown>;
  cancelMcpOAuthLogin(request?: unknown): Promise<void>;
  submitMcpOAuthRedirect(request?: unknown): Promise<unknown>;
  onMcpOAuthLoginProgress(handler: EventHandler): Unsubscribe;
  onMcpOAuthStatesChanged(handler: EventHandler): Unsubscribe;
  getQwenConsoleLogin(): Promise<unknown>;
  startQwenConsoleLogin(): Promise<unknown>;
  cancelQwenConsoleLogin(): Promise<void>;
  storeQwenAccessToken(request?: unknown): Promise<unknown>;
  onQwenConsoleLoginProgress(handler: EventHandler): Unsubscribe;
  getQuotaLive(): Promise<unknown>;
  refreshQuotaLive(request?: unknown): Promise<unknown>;
  onQuotaLiveUpdate(handler: EventHandler): Unsubscribe;
  openApp(): Promise<void>;
  fitMenuBarPanel(height?: unknown): Promise<void>;
  listCliModels(request?: unknown): Promise<unknown>;
  getEnvironmentDiagnostics(request?: unknown): Promise<unknown>;
  listLeaderboardCategories(): Promise<unknown>;
  readDevelopmentProfile(request?: unknown): Promise<unknown>;
  writeDevelopmentProfile(request?: unknown): Promise<unknown>;
  readDefaultDevelopmentProfile(): Promise<unknown>;
  writeDefaultDevelopmentProfile(request?: unknown): Promise<unknown>;
  readCustomProfileModels(): Promise<unknown>;
  writeCustomProfileModels(request?: unknown): Promise<unknown>;
  listProjectHistoryProjects(): Promise<unknown>;
  getProjectHistoryReport(request?: unknown): Promise<unknown>;
  listImageCliStatuses(): Promise<unknown>;
  listGenerationApis(): Promise<unknown>;
  saveGenerationApi(request?: unknown): Promise<unknown>;
  setGenerationApiEnabled(request?: unknown): Promise<unknown>;
  reorderGenerationApi(request?: unknown): Promise<unknown>;
  removeGenerationApi(request?: unknown): Promise<unknown>;
  testGenerationApi(request?: unknown): Promise<unknown>;
  onGenerationApisChanged(handler: EventHandler): Unsubscribe;
  getOpenRouterKeyState(): Promise<unknown>;
  saveOpenRouterKey(request?: unknown): Promise<unknown>;
  testOpenRouterKey(): Promise<unknown>;
  removeOpenRouterKey(): Promise<unknown>;
  listOpenRouterModels(): Promise<unknown>;
  getOpenRouterSelection(): Promise<unknown>;
  setOpenRouterSelection(request?: unknown): Promise<unknown>;
  chooseWorkstationFolder(): Promise<unknown>;
  createWorkstation(request?: unknown): Promise<unknown>;
  listRestorableWorkstations(): Promise<unknown>;
  listWorkstationSessions(): Promise<unknown>;
  restoreWorkstation(request?: unknown): Promise<unknown>;
  listWorkstations(): Promise<unknown>;
  listWorkstationWorktrees(): Promise<unknown>;
  getWorkstationWorktree(request?: unknown): Promise<unknown>;
  listTerminals(request?: unknown): Promise<unknown>;
  getTerminalBacklog(request?: unknown): Promise<unknown>;
  getTerminalGitCheckout(request?: unknown): Promise<unknown>;
  openTerminalLink(request?: unknown): Promise<unknown>;
  closeTerminal(request?: unknown): Promise<void>;
  closeWorkstation(request?: unknown): Promise<void>;
  closeWorkstationSession(request?: unknown): Promise<unknown>;
  sendTerminalInput(payload?: unknown): void;
  resizeTerminal(payload?: unknown): void;
  onTerminalData(listener: (event: TerminalDataEvent) => void): Unsubscribe;
  onTerminalStatus(listener: (event: TerminalStatusEvent) => void): Unsubscribe;
  onTerminalRemoved(listener: (event: TerminalRemovedEvent) => void): Unsubscribe;
  onWorkstationStatus(handler: EventHandler): Unsubscribe;
  listPanelTasks(request?: unknown): Promise<unknown>;
  onPanelTaskChanged(handler: EventHandler): Unsubscribe;
  onPanelStallChanged(handler: EventHandler): Unsubscribe;
  listModelSwitchAdvice(): Promise<unknown>;
  onModelSwitchAdviceChanged(handler: EventHandler): Unsubscribe;
}

declare global {
  interface Window {
    travik?: TravikBridge;
  }
}

const inputPayloadSchema = z.object({ terminalId: z.string(), data: z.string() });

// Bridges built here count terminal offsets in UTF-8 bytes; anything else put in the bridge's place is taken
// to count characters when replayed terminal output is cut.
const shellMade = new WeakSet<object>();

/** True when `candidate` is a bridge built by `createBridge`. */
export function isShellMadeBridge(candidate: unknown): boolean {
  return typeof candidate === "object" && candidate !== null && shellMade.has(candidate);
}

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

  const invokeWrapped = async (command: string, args?: Record<string, unknown>): Promise<unknown> => {
    try {
      return await runtime.invoke(command, args);
    } catch (failure) {
      throw wrapFailure(command, failure);
    }
  };

  // A member that takes an argument sends it under its key; called without one it sends no key, and the
  // shell answers with its missing-argument refusal.
  const argsFor = (key: string, value: unknown): Record<string, unknown> =>
    value === undefined ? {} : { [key]: value };

  const call = (command: string) => () => invokeWrapped(command);
  const callWith =
    (command: string, key = "request") =>
    (value?: unknown) =>
      invokeWrapped(command, argsFor(key, value));
  const callWithNothing =
    (command: string, key = "request") =>
    async (value?: unknown): Promise<void> => {
      await invokeWrapped(command, argsFor(key, value));
    };
  const callNothing = (command: string) => async (): Promise<void> => {
    await invokeWrapped(command);
  };
  const send = (command: string) => (payload?: unknown) => {
    invokeWrapped(command, argsFor("payload", payload)).catch(report);
  };

  // A terminal's input goes one call at a time, in order: the shell runs commands as concurrent tasks, so two
  // keystrokes sent together could reach the terminal swapped. What is typed while a call is under way goes
  // in the next call, joined.
  const inputInFlight = new Map<string, string>();
  const sendInput = (terminalId: string, data: string) => {
    inputInFlight.set(terminalId, "");
    invokeWrapped(C.terminalInput, { payload: { terminalId, data } })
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
      send(C.terminalInput)(payload);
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
    getBuildMetadata: call(C.appBuildMetadata),
    getAppUpdate: call(C.appUpdateStatus),
    checkAppUpdate: call(C.appUpdateCheck),
    openAppUpdateDownload: call(C.appUpdateOpenDownload),
    announceAppUpdate: callWith(C.appUpdateAnnounce),
    onAppUpdateChanged: subscribe(E.appUpdateChanged),
    detectClis: call(C.cliDetect),
    validateClis: call(C.cliValidate),
    revalidateCli: callWith(C.cliRevalidate),
    getDefaultCli: call(C.cliGetDefault),
    setDefaultCli: callWithNothing(C.cliSetDefault, "cliId"),
    getAutonomousMode: call(C.settingsGetAutonomousMode),
    setAutonomousMode: callWith(C.settingsSetAutonomousMode),
    getInheritUserCliConfig: call(C.settingsGetInheritUserCliConfig),
    setInheritUserCliConfig: callWith(C.settingsSetInheritUserCliConfig),
    getAllowedModels: call(C.settingsGetAllowedModels),
    setAllowedModels: callWith(C.settingsSetAllowedModels),
    getEnabledClis: call(C.settingsGetEnabledClis),
    setEnabledClis: callWith(C.settingsSetEnabledClis),
    getOrchestratorModel: call(C.settingsGetOrchestratorModel),
    setOrchestratorModel: callWith(C.settingsSetOrchestratorModel),
    getMaxPanelsPerModelEffort: call(C.settingsGetMaxPanelsPerModelEffort),
    setMaxPanelsPerModelEffort: callWith(C.settingsSetMaxPanelsPerModelEffort),
    getQuotaMenuBarVisible: call(C.settingsGetQuotaMenuBarVisible),
    setQuotaMenuBarVisible: callWith(C.settingsSetQuotaMenuBarVisible),
    listSkills: call(C.skillsList),
    setSkillEnabled: callWith(C.skillsSetEnabled),
    installSkill: callWith(C.skillsInstall),
    onSkillsChanged: subscribe(E.skillsChanged),
    getAuthStatus: call(C.authStatus),
    getSignInEnvironment: call(C.authEnvironment),
    startAuthLogin: callWith(C.authStartLogin),
    cancelAuthLogin: call(C.authCancelLogin),
    signOut: call(C.authSignOut),
    getAccountProfile: call(C.authAccountProfile),
    onAuthChanged: subscribe(E.authChanged),
    listMcps: call(C.mcpsList),
    setMcpEnabled: callWith(C.mcpsSetEnabled),
    installMcp: callWith(C.mcpsInstall),
    removeMcp: callWith(C.mcpsRemove),
    onMcpsChanged: subscribe(E.mcpsChanged),
    getMcpCredentials: call(C.mcpsCredentials),
    setMcpSecret: callWith(C.mcpsSetSecret),
    deleteMcpSecret: callWith(C.mcpsDeleteSecret),
    onMcpCredentialsChanged: subscribe(E.mcpsCredentialsChanged),
    getVoiceSettings: call(C.voiceGetSettings),
    setVoiceSettings: callWith(C.voiceSetSettings),
    setVoiceApiKey: callWith(C.voiceSetApiKey),
    deleteVoiceApiKey: call(C.voiceDeleteApiKey),
    transcribeVoice: callWith(C.voiceTranscribe),
    listMcpOAuthStates: call(C.mcpOAuthListStates),
    startMcpOAuthLogin: callWith(C.mcpOAuthStartLogin),
    cancelMcpOAuthLogin: callWithNothing(C.mcpOAuthCancelLogin),
    submitMcpOAuthRedirect: callWith(C.mcpOAuthSubmitRedirect),
    onMcpOAuthLoginProgress: subscribe(E.mcpOAuthLoginProgress),
    onMcpOAuthStatesChanged: subscribe(E.mcpOAuthChanged),
    getQwenConsoleLogin: call(C.quotaQwenConsoleLogin),
    startQwenConsoleLogin: call(C.quotaQwenStartConsoleLogin),
    cancelQwenConsoleLogin: callNothing(C.quotaQwenCancelConsoleLogin),
    storeQwenAccessToken: callWith(C.quotaQwenStoreAccessToken),
    onQwenConsoleLoginProgress: subscribe(E.quotaQwenLoginProgress),
    getQuotaLive: call(C.quotaLiveState),
    refreshQuotaLive: (request?: unknown) => invokeWrapped(C.quotaLiveRefresh, { request: request === undefined ? {} : request }),
    onQuotaLiveUpdate: subscribe(E.quotaLiveUpdate),
    openApp: callNothing(MENU_BAR_OPEN_APP),
    fitMenuBarPanel: callWithNothing(MENU_BAR_PANEL_FIT, "height"),
    listCliModels: callWith(C.cliListModels),
    getEnvironmentDiagnostics: callWith(C.environmentDiagnostics),
    listLeaderboardCategories: call(C.leaderboardCategories),
    readDevelopmentProfile: callWith(C.developmentProfileRead),
    writeDevelopmentProfile: callWith(C.developmentProfileWrite),
    readDefaultDevelopmentProfile: call(C.developmentProfileReadDefault),
    writeDefaultDevelopmentProfile: callWith(C.developmentProfileWriteDefault),
    readCustomProfileModels: call(C.customProfileModelsRead),
    writeCustomProfileModels: callWith(C.customProfileModelsWrite),
    listProjectHistoryProjects: call(C.projectHistoryProjects),
    getProjectHistoryReport: callWith(C.projectHistoryReport),
    listImageCliStatuses: call(C.imageCliStatuses),
    listGenerationApis: call(C.generationApisList),
    saveGenerationApi: callWith(C.generationApisSave),
    setGenerationApiEnabled: callWith(C.generationApisSetEnabled),
    reorderGenerationApi: callWith(C.generationApisReorder),
    removeGenerationApi: callWith(C.generationApisRemove),
    testGenerationApi: callWith(C.generationApisTest),
    onGenerationApisChanged: subscribe(E.generationApisChanged),
    getOpenRouterKeyState: call(C.openRouterKeyState),
    saveOpenRouterKey: callWith(C.openRouterSaveKey),
    testOpenRouterKey: call(C.openRouterTestKey),
    removeOpenRouterKey: call(C.openRouterRemoveKey),
    listOpenRouterModels: call(C.openRouterListModels),
    getOpenRouterSelection: call(C.openRouterGetSelection),
    setOpenRouterSelection: callWith(C.openRouterSetSelection),
    chooseWorkstationFolder: call(C.workstationChooseFolder),
    createWorkstation: callWith(C.workstationCreate),
    listRestorableWorkstations: call(C.workstationListRestorable),
    listWorkstationSessions: call(C.workstationListSessions),
    restoreWorkstation: callWith(C.workstationRestore),
    listWorkstations: call(C.workstationList),
    listWorkstationWorktrees: call(C.workstationListWorktrees),
    getWorkstationWorktree: callWith(C.workstationGetWorktree),
    listTerminals: (request?: unknown) => invokeWrapped(C.terminalList, { request: request === undefined ? null : request }),
    getTerminalBacklog: async (request?: unknown) => {
      // The backlog must be taken after the stream was opened, so that every byte past its end arrives
      // as a stream item. An opening failure is handed on as it came.
      await stream.waitUntilLive();
      return invokeWrapped(C.terminalBacklog, argsFor("request", request));
    },
    getTerminalGitCheckout: callWith(C.terminalGitCheckout),
    openTerminalLink: callWith(C.terminalOpenLink),
    closeTerminal: callWithNothing(C.terminalClose),
    closeWorkstation: callWithNothing(C.workstationClose),
    closeWorkstationSession: callWith(C.workstationCloseSession),
    sendTerminalInput,
    resizeTerminal: send(C.terminalResize),
    onTerminalData: (listener) => stream.onData(listener),
    onTerminalStatus: (listener) => stream.onStatus(listener),
    onTerminalRemoved: (listener) => stream.onRemoved(listener),
    onWorkstationStatus: subscribe(E.workstationStatus),
    listPanelTasks: callWith(C.panelTaskList),
    onPanelTaskChanged: subscribe(E.panelTaskChanged),
    onPanelStallChanged: subscribe(E.panelStallChanged),
    listModelSwitchAdvice: call(C.modelSwitchList),
    onModelSwitchAdviceChanged: subscribe(E.modelSwitchChanged),
  };

  // The stream client holds "exited" status changes until the stream has delivered the terminal's end.
  subscribe(E.terminalStatus)((payload) => stream.acceptStatusEvent(payload as TerminalStatusEvent));

  shellMade.add(bridge);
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
  (host as { travik?: TravikBridge }).travik = bridge;
  return bridge;
}
