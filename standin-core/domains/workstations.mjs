// Workstations, as much of them as a local run needs to show real terminals: the list, the choice of a
// folder, creating a workstation on it with its orchestrator (and, when asked, subagents) started through
// "pty.spawn" on the real link, closing a terminal or a whole workstation, saving and resuming a session.
// It stays a stand-in: no worktrees (every folder is used in place, as a plain folder) and no agents (each
// terminal runs a real program, the user's shell by default).
//
// The list starts with the fixture file's workstations, when there is one, and grows with the workstations
// created in the run. Channels it answers through "ipc.invoke" (before the fixture files): "workstation:list",
// "workstation:choose-folder", "workstation:create", "workstation:close-session",
// "workstation:list-sessions", "workstation:restore", "terminal:close" and "terminal:git-checkout".
//
// What the core created or changed is kept in its data folder (data-folder.mjs), in "workstations.json":
// the workstations, the saved sessions and the last number an id was made from. The shell restarts a core
// that died while the terminals it asked for go on running in the shell, so a new process picks up where
// the old one stopped: before its first answer about workstations it reads the file, asks the shell which
// terminals run ("pty.list"), keeps open every kept workstation that still has one, and turns a kept open
// workstation without any (the shell itself was restarted) into a saved session that can be resumed. Ids
// go on from the highest number kept or seen in the shell's terminals, so a new workstation never takes
// the id of one whose terminals may still run.
//
// Settings, from the scenario's "workstations" object or else the environment:
//   program    TRAVIK_STANDIN_TERMINAL_PROGRAM    the program every terminal runs (default: $SHELL, else /bin/sh)
//   args       (scenario only)                    its arguments (default none)
//   folder     TRAVIK_STANDIN_WORKSTATION_FOLDER  the folder "workstation:choose-folder" answers without asking;
//                                                 without one the shell's folder picker is asked
//   subagents  TRAVIK_STANDIN_SUBAGENTS           how many subagents start beside each orchestrator (default 0)
//
// Record: {"event": "workstation", "action", "workstationId", ...} for each creation, close and resume, and
// for each kept workstation a new process takes up ("kept", or "saved" when its terminals are gone).

import { statSync } from 'node:fs';
import { basename, isAbsolute, join } from 'node:path';

import { dataFolder, moveAside, readDataFile, writeDataFile } from '../data-folder.mjs';
import { RpcError } from '../link.mjs';
import { withControlPort } from './control-endpoint.mjs';
import { fixtureAnswer, serveChannel } from './ipc.mjs';

const KEPT_FILE = 'workstations.json';
const RUN_ID = /^ws-run-(\d+)$/;

/** The number a created workstation's id was made from, or 0 for any other id. */
function runNumber(id) {
  const match = typeof id === 'string' ? RUN_ID.exec(id) : null;
  return match === null ? 0 : Number(match[1]);
}

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isWorkstation = (value) => isRecord(value) && typeof value.id === 'string';
const isSession = (value) => isRecord(value) && typeof value.sessionId === 'string' && isWorkstation(value.workstation);
const isNumber = (value) => Number.isSafeInteger(value) && value >= 0;

/**
 * What can be kept of a file's JSON: every workstation and session of the shape this module writes and the
 * last number when it is one; `whole` is false when anything else was there and had to be left out.
 */
function keptState(value) {
  const record = isRecord(value) ? value : {};
  const workstations = Array.isArray(record.workstations) ? record.workstations.filter(isWorkstation) : [];
  const sessions = Array.isArray(record.sessions) ? record.sessions.filter(isSession) : [];
  const whole = isRecord(value) && isNumber(record.lastNumber)
    && Array.isArray(record.workstations) && workstations.length === record.workstations.length
    && Array.isArray(record.sessions) && sessions.length === record.sessions.length;
  return { lastNumber: isNumber(record.lastNumber) ? record.lastNumber : 0, workstations, sessions, whole };
}

/**
 * The highest id number the text of a damaged file still names, in a workstation's id or as its last number,
 * wherever it stands, so that ids it gave out are not given out again.
 */
function numbersNamedIn(text) {
  let highest = 0;
  for (const match of (text ?? '').matchAll(/ws-run-(\d+)|"lastNumber"\s*:\s*(\d+)/g)) {
    const number = Number(match[1] ?? match[2]);
    if (Number.isSafeInteger(number)) highest = Math.max(highest, number);
  }
  return highest;
}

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
  // The ids of the entries this core created or changed: what its data folder keeps of the list.
  const kept = new Set();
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
    kept.add(workstation.id);
  };
  let lastNumber = 0;

  const folder = dataFolder(core.env);
  const warn = (text, error) => {
    process.stderr.write(`standin-core: ${text}: ${error}\n`);
    core.log.record({ event: 'workstation-store', problem: text, error: String(error) });
  };
  // Called after every change, before it is answered or its terminals are asked for, so that a core killed
  // at any point leaves a file that names every workstation whose terminals may run.
  const save = () => {
    if (folder === null) return;
    try {
      writeDataFile(folder, KEPT_FILE, {
        lastNumber,
        workstations: list().filter((entry) => kept.has(entry?.id)),
        sessions: [...sessions].map(([sessionId, workstation]) => ({ sessionId, workstation })),
      });
    } catch (error) {
      warn(`the workstations could not be kept in ${folder}`, error.message);
    }
  };

  // What an earlier process of this core kept, checked against the terminals the shell runs. Done once,
  // before the first answer that reads or changes the workstations.
  const takeUp = async (link) => {
    const read = folder === null ? { missing: true } : readDataFile(folder, KEPT_FILE);
    const state = read.value === undefined
      ? { lastNumber: 0, workstations: [], sessions: [], whole: read.missing === true }
      : keptState(read.value);
    const unsure = !state.whole;
    for (const workstation of state.workstations) store(workstation);
    for (const { sessionId, workstation } of state.sessions) sessions.set(sessionId, workstation);
    lastNumber = Math.max(state.lastNumber, unsure ? numbersNamedIn(read.text) : 0,
      ...state.workstations.map((w) => runNumber(w.id)), ...state.sessions.map((s) => runNumber(s.workstation.id)));
    if (unsure) {
      // Moved aside rather than written over at the next change, so that what could not be taken up is
      // still there to be looked at.
      const file = join(folder, KEPT_FILE);
      const why = read.unreadable ?? 'parts of it are not of the shape this core writes';
      const taken = `what it could read of it (workstations: ${state.workstations.length}, `
        + `saved sessions: ${state.sessions.length}, highest id number named: ${lastNumber})`;
      try {
        const aside = moveAside(folder, KEPT_FILE);
        warn(`${file} cannot be read whole; it is kept as ${aside} and the core goes on with ${taken}`, why);
      } catch (error) {
        warn(`${file} cannot be read whole (${why}) nor moved aside; the core goes on with ${taken}`, error.message);
      }
    }
    const open = list().filter((entry) => kept.has(entry.id) && entry.status === 'active');
    // Without a file that could be read, the shell's terminals are what tells which ids are taken.
    if (open.length === 0 && !unsure) return;

    const answer = await link.call('pty.list', {});
    if (!answer?.ok || !Array.isArray(answer.result)) {
      // Nothing is changed on a guess: the kept workstations stay as they were.
      const why = answer === null ? 'the link ended' : answer.ok ? 'the answer is no list' : answer.error?.message;
      warn('the shell did not list its terminals', why ?? 'it failed without a reason');
      return;
    }
    const running = new Set();
    for (const terminal of answer.result) {
      if (typeof terminal?.workstationId !== 'string') continue;
      running.add(terminal.workstationId);
      lastNumber = Math.max(lastNumber, runNumber(terminal.workstationId));
    }
    for (const workstation of open) {
      if (running.has(workstation.id)) {
        core.log.record({ event: 'workstation', action: 'kept', workstationId: workstation.id });
        continue;
      }
      const closed = { ...workstation, status: 'closed' };
      store(closed);
      sessions.set(`session-${workstation.id}`, closed);
      core.log.record({ event: 'workstation', action: 'saved', workstationId: workstation.id });
    }
    save();
  };
  let takenUp = null;
  const ready = (link) => {
    takenUp ??= takeUp(link);
    return takenUp;
  };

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
  serve('workstation:list', async (_args, link) => {
    const fixture = fixtureAnswer(core, 'workstation:list');
    if (fixture !== undefined && !Array.isArray(fixture)) return fixture;
    await ready(link);
    return list();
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
    await ready(link);
    lastNumber += 1;
    const workstation = {
      id: `ws-run-${lastNumber}`,
      name: choice(folderPath).suggestedName,
      status: 'active',
      folderPath,
      workspaceMode: 'plain-folder',
      worktreeBranch: null,
      baseBranch: null,
    };
    store(workstation);
    save();
    core.log.record({ event: 'workstation', action: 'create', workstationId: workstation.id, folderPath });
    await startTerminals(link, workstation);
    return { workstation };
  });

  serve('workstation:close-session', async (args, link) => {
    const { kind, workstationId } = request(args) ?? {};
    await ready(link);
    const workstation = find(workstationId);
    if (workstation === undefined) throw new RpcError('unknown-workstation', `no workstation ${workstationId}`);
    await link.call('pty.killWorkstation', { workstationId });
    const closed = { ...workstation, status: 'closed' };
    store(closed);
    if (kind === 'save-workstation-session') sessions.set(`session-${workstationId}`, closed);
    save();
    core.log.record({ event: 'workstation', action: 'close', workstationId, kind });
    await link.call('ui.broadcast', { channel: 'workstation:status', payload: { workstation: closed } });
    return closed;
  });

  serve('workstation:list-sessions', async (_args, link) => {
    await ready(link);
    return [...sessions.entries()].map(([sessionId, workstation]) => ({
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
    }));
  });

  serve('workstation:restore', async (args, link) => {
    const sessionId = request(args)?.sessionId;
    await ready(link);
    const saved = sessions.get(sessionId);
    if (saved === undefined) throw new RpcError('unknown-session', `no session ${sessionId}`);
    sessions.delete(sessionId);
    const workstation = { ...saved, status: 'active' };
    store(workstation);
    save();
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
