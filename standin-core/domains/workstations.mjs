// Workstations, as much of them as a local run needs to show real terminals: the list, the choice of a
// folder, creating a workstation on it with its orchestrator (and, when asked, subagents) started through
// "pty.spawn" on the real link, closing a terminal or a whole workstation, saving and resuming a session.
// It stays a stand-in: no worktrees (every folder is used in place, as a plain folder), no agents (each
// terminal runs a real program, the user's shell by default), nothing stored beyond the process.
//
// The list starts with the fixture file's workstations, when there is one, and grows with the workstations
// created in the run. Channels it answers through "ipc.invoke" (before the fixture files): "workstation:list",
// "workstation:choose-folder", "workstation:create", "workstation:close-session",
// "workstation:list-sessions", "workstation:restore", "terminal:close" and "terminal:git-checkout".
//
// Settings, from the scenario's "workstations" object or else the environment:
//   program    TRAVIK_STANDIN_TERMINAL_PROGRAM    the program every terminal runs (default: $SHELL, else /bin/sh)
//   args       (scenario only)                    its arguments (default none)
//   folder     TRAVIK_STANDIN_WORKSTATION_FOLDER  the folder "workstation:choose-folder" answers without asking;
//                                                 without one the shell's folder picker is asked
//   subagents  TRAVIK_STANDIN_SUBAGENTS           how many subagents start beside each orchestrator (default 0)
//
// Record: {"event": "workstation", "action", "workstationId", ...} for each creation, close and resume.

import { statSync } from 'node:fs';
import { basename, isAbsolute } from 'node:path';

import { RpcError } from '../link.mjs';
import { withControlPort } from './control-endpoint.mjs';
import { fixtureAnswer, serveChannel } from './ipc.mjs';

export function register(core) {
  const options = core.scenario.workstations ?? {};
  const settings = {
    program: options.program ?? core.env.TRAVIK_STANDIN_TERMINAL_PROGRAM ?? core.env.SHELL ?? '/bin/sh',
    args: options.args ?? [],
    folder: options.folder ?? core.env.TRAVIK_STANDIN_WORKSTATION_FOLDER ?? null,
    subagents: Number(options.subagents ?? core.env.TRAVIK_STANDIN_SUBAGENTS ?? 0),
  };
  // In list order: the fixture's entries as they are, then the created ones; a closed one is replaced in place.
  const listed = [];
  const sessions = new Map();
  let fixtureRead = false;
  const list = () => {
    if (!fixtureRead) {
      fixtureRead = true;
      const fixture = fixtureAnswer(core, 'workstation:list');
      if (Array.isArray(fixture)) listed.unshift(...fixture);
    }
    return listed;
  };
  const find = (id) => list().find((entry) => entry?.id === id);
  const store = (workstation) => {
    const entries = list();
    const at = entries.findIndex((entry) => entry?.id === workstation.id);
    if (at < 0) entries.push(workstation);
    else entries[at] = workstation;
  };
  let created = 0;

  const serve = (channel, handler) => serveChannel(core, channel, handler);
  const request = (args) => (Array.isArray(args) ? args[0] : undefined);

  const spawn = async (link, workstation, name, role) => {
    const params = withControlPort(core, 'pty.spawn', {
      request: {
        name,
        role,
        cliId: 'shell',
        kickoffPrompt: '',
        workstationId: workstation.id,
        workingDirectory: workstation.folderPath,
        binaryPath: settings.program,
        extraLaunchArgs: settings.args,
      },
    });
    const answer = await link.call('pty.spawn', params);
    if (!answer?.ok) {
      throw new RpcError('spawn-failed', `the ${role} of ${workstation.name} did not start: ${answer?.error?.message ?? 'the link ended'}`);
    }
    return answer.result;
  };

  const startTerminals = async (link, workstation) => {
    await spawn(link, workstation, 'maestro', 'orchestrator');
    const program = [basename(settings.program), ...settings.args].join(' ');
    for (let i = 1; i <= settings.subagents; i++) {
      const terminal = await spawn(link, workstation, `subagente-${i}`, 'subagent');
      // What the panel works on, for the conductor rail and the office.
      core.panelTasks?.assign(
        { id: terminal?.id, name: `subagente-${i}`, workstationId: workstation.id },
        `Roda ${program} em ${workstation.name}\nO subagente ${i} roda ${program} na pasta ${workstation.folderPath}.`,
      );
    }
  };

  const choice = (folderPath) => ({
    folderPath,
    suggestedName: basename(folderPath) || folderPath,
    workspaceMode: 'plain-folder',
  });

  // A fixture that is no list is answered as it is: created workstations cannot join a shape it does not know.
  serve('workstation:list', async () => {
    const fixture = fixtureAnswer(core, 'workstation:list');
    return fixture !== undefined && !Array.isArray(fixture) ? fixture : list();
  });

  serve('workstation:choose-folder', async (_args, link) => {
    if (settings.folder !== null) return choice(settings.folder);
    const answer = await link.call('dialog.pickDirectory', {});
    if (!answer?.ok) throw new RpcError('picker-failed', answer?.error?.message ?? 'the folder picker did not answer');
    return typeof answer.result === 'string' ? choice(answer.result) : null;
  });

  serve('workstation:create', async (args, link) => {
    const folderPath = request(args)?.folderPath;
    if (typeof folderPath !== 'string' || !isAbsolute(folderPath)) {
      throw new RpcError('bad-request', 'workstation:create needs an absolute folderPath');
    }
    let isFolder = false;
    try {
      isFolder = statSync(folderPath).isDirectory();
    } catch {
      // Reported below.
    }
    if (!isFolder) throw new RpcError('folder-missing', `${folderPath} is not a folder`);
    created += 1;
    const workstation = {
      id: `ws-run-${created}`,
      name: choice(folderPath).suggestedName,
      status: 'active',
      folderPath,
      workspaceMode: 'plain-folder',
      worktreeBranch: null,
      baseBranch: null,
    };
    store(workstation);
    core.log.record({ event: 'workstation', action: 'create', workstationId: workstation.id, folderPath });
    await startTerminals(link, workstation);
    return { workstation };
  });

  serve('workstation:close-session', async (args, link) => {
    const { kind, workstationId } = request(args) ?? {};
    const workstation = find(workstationId);
    if (workstation === undefined) throw new RpcError('unknown-workstation', `no workstation ${workstationId}`);
    await link.call('pty.killWorkstation', { workstationId });
    const closed = { ...workstation, status: 'closed' };
    store(closed);
    if (kind === 'save-workstation-session') sessions.set(`session-${workstationId}`, closed);
    core.log.record({ event: 'workstation', action: 'close', workstationId, kind });
    await link.call('ui.broadcast', { channel: 'workstation:status', payload: { workstation: closed } });
    return closed;
  });

  serve('workstation:list-sessions', async () =>
    [...sessions.entries()].map(([sessionId, workstation]) => ({
      sessionId,
      workstationName: workstation.name,
      restorable: true,
      restoreState: { kind: 'restorable' },
      journalResumability: 'resumable',
      worktreeIssue: null,
      workspaceMode: 'plain-folder',
      worktreeAvailability: 'available',
      folderPath: workstation.folderPath,
      worktreePath: null,
      branchName: null,
      lastEventAt: null,
      panelCount: 1 + settings.subagents,
      unreadReportCount: 0,
      journalIssueCount: 0,
    })));

  serve('workstation:restore', async (args, link) => {
    const sessionId = request(args)?.sessionId;
    const saved = sessions.get(sessionId);
    if (saved === undefined) throw new RpcError('unknown-session', `no session ${sessionId}`);
    sessions.delete(sessionId);
    const workstation = { ...saved, status: 'active' };
    store(workstation);
    core.log.record({ event: 'workstation', action: 'restore', workstationId: workstation.id });
    await startTerminals(link, workstation);
    return { workstation };
  });

  serve('terminal:close', async (args, link) => {
    const { terminalId, action } = request(args) ?? {};
    const answer = action === 'standby'
      ? await link.call('pty.mark', { terminalId, transition: 'standby' })
      : await link.call('pty.kill', { terminalId });
    if (!answer?.ok) throw new RpcError('close-failed', answer?.error?.message ?? 'the link ended');
    return null;
  });

  // Every stand-in workstation works in a plain folder.
  serve('terminal:git-checkout', async () => ({ state: 'no-repository' }));
}
