// The stand-in core run as the shell runs it: a child process with a token, spoken to over framed
// standard input and output.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { test } from 'node:test';

import { commandName } from '../domains/ipc.mjs';
import { loadScenario } from '../scenario.mjs';
import { TOKEN, booted, conversation, here, seededWorkstations, startCore } from './harness.mjs';

test('answers the methods the shell calls and exits when its input ends', async () => {
  const core = await booted({}, { TRAVIK_STANDIN_IPC_FIXTURES: join(here, 'fixtures', 'ipc') });
  const asks = [
    ['app.boot', {}, { booted: true }],
    ['auth.restore', null, { state: 'entitled' }],
    ['cli.defaultBinary', { cliId: 'claude' }, 'claude'],
    ['ipc.invoke', { channel: 'workstation:list', args: [] }, ['alpha', 'beta']],
  ];
  for (const [i, [method, params, expected]] of asks.entries()) {
    core.send({ kind: 'request', id: i + 1, method, params });
    const answer = await core.next();
    assert.deepEqual(answer, { kind: 'response', id: i + 1, ok: true, result: expected });
  }
  core.send({ kind: 'request', id: 9, method: 'no.such', params: null });
  const refused = await core.next();
  assert.equal(refused.ok, false);
  assert.equal(refused.error.code, 'method-not-found');
  core.send({ kind: 'event', channel: 'terminal.status', payload: { id: 'terminal-1' } });
  core.send({ kind: 'request', id: 10, method: 'app.shutdown', params: { trigger: 'before-quit' } });
  await core.next();
  core.child.stdin.end();
  assert.deepEqual(await core.exited, { code: 0, signal: null });
  const record = core.record();
  assert.ok(record.some((e) => e.event === 'received' && e.kind === 'event' && e.channel === 'terminal.status'));
  assert.ok(record.some((e) => e.event === 'shutdown-requested' && e.trigger === 'before-quit'));
  assert.ok(!JSON.stringify(record).includes(TOKEN), 'the token must never be recorded');
  core.cleanup();
});

test('misbehaves as the scenario says', async () => {
  const core = await booted({
    methods: { 'app.boot': { error: { code: 'boom', message: 'no boot today' } }, 'app.smoke': { failWithoutBody: true } },
    cues: [{ after: 'app.boot', request: { method: 'pty.list', params: {} } }],
  });
  core.send({ kind: 'request', id: 1, method: 'app.boot', params: null });
  assert.deepEqual(await core.next(), { kind: 'response', id: 1, ok: false, error: { code: 'boom', message: 'no boot today' } });
  const cue = await core.next();
  assert.equal(cue.kind, 'request');
  assert.equal(cue.method, 'pty.list');
  core.send({ kind: 'request', id: 2, method: 'app.smoke', params: { scope: 'full' } });
  assert.deepEqual(await core.next(), { kind: 'response', id: 2, ok: false });
  core.child.stdin.end();
  await core.exited;
  core.cleanup();
});

test('a wrong token mode changes the hello', async () => {
  const core = startCore({ hello: { tokenMode: 'short', versions: [2, 1] } });
  const hello = await core.next();
  assert.equal(hello.token, TOKEN.slice(0, 63));
  assert.deepEqual(hello.supportedVersions, [2, 1]);
  core.send({ kind: 'hello-error', code: 'bad-token', message: 'boot token mismatch' });
  core.child.stdin.end();
  await core.exited;
  assert.ok(core.record().some((e) => e.event === 'hello-answer' && e.message.code === 'bad-token'));
  core.cleanup();
});

test('scenarios refuse unknown keys and command names follow the channel', () => {
  assert.throws(() => loadScenario({ TRAVIK_STANDIN_SCENARIO_JSON: '{"helo":{}}' }), /unknown key "helo"/);
  assert.equal(loadScenario({}).hello.tokenMode, 'env');
  assert.equal(commandName('app-update:open-download'), 'app_update_open_download');
});

// Posts one request to the control endpoint as travik-ctl does; the status and the parsed answer.
async function postControl(port, token, body) {
  const response = await fetch(`http://127.0.0.1:${port}/control`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-travik-token': token },
    body: JSON.stringify(body),
  });
  return { status: response.status, json: await response.json() };
}

test('the control endpoint accepts the issued tokens and lists the caller workstation', async () => {
  const core = await booted({ control: { announce: 'ready' } });
  const announced = await core.next();
  assert.equal(announced.method, 'pty.controlEnvironment');
  const port = announced.params.port;
  assert.ok(Number.isInteger(port) && port > 0);
  core.send({ kind: 'response', id: announced.id, ok: true, result: null });

  core.send({ kind: 'request', id: 1, method: 'control.issueTerminalToken', params: { terminalId: 'terminal-1' } });
  const token = (await core.next()).result;
  assert.match(token, /^[0-9a-f]{32}$/);
  const describe = (id, name, role, status, workstationId) =>
    core.send({ kind: 'event', channel: 'terminal.status',
      payload: { descriptor: { id, name, role, cliId: 'sh', status, workstationId, ready: false, awaitingHuman: false } } });
  describe('terminal-1', 'lead', 'orchestrator', 'running', 'ws-a');
  describe('terminal-2', 'helper', 'subagent', 'idle', 'ws-a');
  describe('terminal-3', 'gone', 'subagent', 'exited', 'ws-a');
  describe('terminal-4', 'elsewhere', 'subagent', 'idle', 'ws-b');
  // Events carry no answer: a request behind them is answered only once they were all read.
  core.send({ kind: 'request', id: 2, method: 'app.boot', params: null });
  await core.next();

  const offByOne = token.slice(0, -1) + (token.endsWith('0') ? '1' : '0');
  const cases = [
    [token, { command: 'list', from: 'lead' }, 200,
      { ok: true, terminals: [{ name: 'helper', role: 'subagent', status: 'idle', cliId: 'sh' }] }],
    [token, { command: 'inbox', from: 'lead' }, 200, { ok: true, reports: [] }],
    [token, { command: 'spawn', from: 'lead' }, 200, { ok: false, error: 'the stand-in core does not serve spawn' }],
    [offByOne, { command: 'list' }, 401,
      { ok: false, error: 'bad token' }],
    ['', { command: 'list' }, 401, { ok: false, error: 'bad token' }],
  ];
  for (const [given, body, status, answer] of cases) {
    assert.deepEqual(await postControl(port, given, body), { status, json: answer }, JSON.stringify(body));
  }

  // A report marks the caller done and becomes its panel's report, which the pages hear of.
  assert.deepEqual(await postControl(port, token, { command: 'done', from: 'lead', report: ' ' }),
    { status: 200, json: { ok: false, error: 'done needs a report' } });
  const posted = postControl(port, token, { command: 'done', from: 'lead', report: 'Migração pronta.\nDetalhes no diff.' });
  const mark = await core.next();
  assert.deepEqual([mark.method, mark.params], ['pty.mark', { terminalId: 'terminal-1', transition: 'done' }]);
  core.send({ kind: 'response', id: mark.id, ok: true, result: null });
  const panel = { panelId: 'panel-terminal-1', terminalId: 'terminal-1', panelName: 'lead', task: null,
    report: { line: 'Migração pronta.', full: 'Migração pronta.\nDetalhes no diff.' } };
  const broadcast = await core.next();
  assert.deepEqual(broadcast.params, { channel: 'panel-task:changed', payload: { workstationId: 'ws-a', panel } });
  core.send({ kind: 'response', id: broadcast.id, ok: true, result: null });
  assert.deepEqual(await posted, { status: 200, json: { ok: true, delivered: true } });
  core.send({ kind: 'request', id: 3, method: 'ipc.invoke', params: { channel: 'panel-task:list', args: [{ workstationId: 'ws-a' }] } });
  assert.deepEqual((await core.next()).result, [panel]);
  core.send({ kind: 'request', id: 4, method: 'ipc.invoke', params: { channel: 'panel-task:list', args: [{ workstationId: 'ws-b' }] } });
  assert.deepEqual((await core.next()).result, []);

  core.child.stdin.end();
  await core.exited;
  const record = core.record();
  assert.deepEqual(record.filter((e) => e.event === 'control-request').map((e) => [e.terminalId, e.command]),
    [['terminal-1', 'list'], ['terminal-1', 'inbox'], ['terminal-1', 'spawn'], ['terminal-1', 'done'], ['terminal-1', 'done']]);
  assert.equal(record.filter((e) => e.event === 'control-refused').length, 2);
  assert.ok(!JSON.stringify(record).includes(token), 'control tokens are never recorded');
  core.cleanup();
});

test('spawns of a terminal script carry the control port unless told otherwise', async () => {
  const request = { name: 'a', role: 'subagent', cliId: 'sh', kickoffPrompt: '', workstationId: 'w' };
  const spawnsOf = async (control) => {
    const core = await booted({ control, terminals: { steps: [
      { request: 'pty.spawn', params: { request } },
      { request: 'pty.controlEnvironment', params: { port: '$controlPort' } },
    ] } });
    const messages = [];
    for (let i = 0; i < 2; i++) {
      const message = await core.next();
      messages.push(message);
      core.send({ kind: 'response', id: message.id, ok: true, result: null });
    }
    core.child.stdin.end();
    await core.exited;
    const port = core.record().find((e) => e.event === 'control-endpoint').port;
    core.cleanup();
    return { port, messages };
  };
  const spawned = await spawnsOf({});
  assert.deepEqual(spawned.messages.map((m) => m.params), [{ request, controlPort: spawned.port }, { port: spawned.port }]);
  const quiet = await spawnsOf({ announce: 'never' });
  assert.deepEqual(quiet.messages.map((m) => m.params), [{ request }, { port: quiet.port }]);
});

test('the settings channels keep what the pages write, broadcast the catalogues and keep no secret', async () => {
  const core = await booted({});
  let id = 100;
  const invoke = async (channel, ...args) => {
    const request = ++id;
    core.send({ kind: 'request', id: request, method: 'ipc.invoke', params: { channel, args } });
    const broadcasts = [];
    for (;;) {
      const message = await core.next();
      if (message.kind === 'request' && message.method === 'ui.broadcast') {
        broadcasts.push(message.params);
        core.send({ kind: 'response', id: message.id, ok: true, result: null });
      } else if (message.kind === 'response' && message.id === request) {
        return { answer: message, broadcasts };
      }
    }
  };

  const allowed = await invoke('settings:set-allowed-models', { cliId: 'codex', models: ['gpt-5.5'] });
  assert.deepEqual(allowed.answer.result, { claude: ['claude-opus-5', 'sonnet'], codex: ['gpt-5.5'] });
  assert.deepEqual((await invoke('settings:get-allowed-models')).answer.result, allowed.answer.result);
  assert.equal((await invoke('settings:set-autonomous-mode', { enabled: true })).answer.result, true);
  assert.equal((await invoke('cli:revalidate', { cliId: 'kimi' })).answer.result.cliId, 'kimi');
  assert.equal((await invoke('cli:set-default', 'kimi')).answer.ok, false);

  // A workstation's profile is kept per workstation and answered back; no event follows.
  const profile = await invoke('development-profile:write', { workstationId: 'ws-atlas', profileId: 'efficiency' });
  assert.deepEqual([profile.answer.result, profile.broadcasts], ['efficiency', []]);
  assert.equal((await invoke('development-profile:read', { workstationId: 'ws-atlas' })).answer.result, 'efficiency');
  assert.equal((await invoke('development-profile:read', { workstationId: 'ws-cobalto' })).answer.result, 'best');
  assert.equal((await invoke('development-profile:write', { workstationId: 'ws-atlas', profileId: 'fast' })).answer.ok, false);
  assert.equal((await invoke('development-profile:write', { profileId: 'best' })).answer.ok, false);
  assert.equal((await invoke('development-profile:read', { workstationId: 'ws-atlas' })).answer.result, 'efficiency');

  const installed = await invoke('skills:install', { id: 'nova', name: 'Nova', description: 'd', tags: ['x'], content: 'c' });
  assert.deepEqual(installed.broadcasts.map((b) => b.channel), ['skills:changed']);
  assert.ok(installed.answer.result.some((s) => s.id === 'nova' && s.enabled));

  const secret = 'ghp_do-not-keep';
  const stored = await invoke('mcps:set-secret', { mcpId: 'metricas-internas', secretId: 'METRICAS_TOKEN', value: secret });
  const view = stored.answer.result.states.find((s) => s.mcpId === 'metricas-internas');
  assert.equal(view.readiness, 'ready');
  assert.deepEqual(stored.broadcasts.map((b) => b.channel), ['mcps:credentials-changed']);
  assert.ok(!JSON.stringify(stored).includes(secret));

  const saved = await invoke('openrouter:save-key', { key: 'sk-or-v1-abc' });
  assert.equal(saved.answer.result.succeeded, true);
  assert.ok(!JSON.stringify(saved.answer.result).includes('sk-or-v1-abc'));

  core.child.stdin.end();
  await core.exited;
  core.cleanup();
});

test('workstations are created on a folder and run a real program through pty.spawn', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'standin-workstation-'));
  // No pinned fixture folder: a pinned folder answers ahead of the domains, and the list is the domain's.
  const core = await booted({ control: { endpoint: false }, workstations: { program: '/bin/bash', subagents: 1, folder } });
  const { invoke, settle } = conversation(core);
  const descriptor = (message) =>
    message.method === 'pty.spawn' ? { id: `terminal-${message.id}`, name: message.params.request.name, status: 'starting' } : null;

  const chosen = await settle(invoke('workstation:choose-folder'));
  assert.deepEqual(chosen.answer.result, { folderPath: folder, suggestedName: basename(folder), workspaceMode: 'plain-folder' });

  const refused = await settle(invoke('workstation:create', { folderPath: join(folder, 'missing') }));
  assert.equal(refused.answer.ok, false);
  assert.match(refused.answer.error.message, /is not a folder/);

  const created = await settle(invoke('workstation:create', { folderPath: folder, profileId: 'best' }), descriptor);
  const workstation = created.answer.result.workstation;
  assert.deepEqual(workstation, { id: 'ws-run-1', name: basename(folder), status: 'active', folderPath: folder,
    workspaceMode: 'plain-folder', worktreeBranch: null, baseBranch: null });
  const spawns = created.asked.filter((a) => a.method === 'pty.spawn');
  assert.deepEqual(spawns.map((a) => [a.params.request.role, a.params.request.name]),
    [['orchestrator', 'maestro'], ['subagent', 'subagente-1']]);
  // The subagent's panel gets a task saying what its terminal runs.
  const subagentTask = { panelId: 'panel-terminal-2', terminalId: 'terminal-2', panelName: 'subagente-1',
    task: { line: `Roda bash em ${basename(folder)}`, full: `Roda bash em ${basename(folder)}\nO subagente 1 roda bash na pasta ${folder}.` },
    report: null };
  assert.deepEqual(created.asked.filter((a) => a.method === 'ui.broadcast').map((a) => a.params),
    [{ channel: 'panel-task:changed', payload: { workstationId: 'ws-run-1', panel: subagentTask } }]);
  assert.deepEqual((await settle(invoke('panel-task:list', { workstationId: 'ws-run-1' }))).answer.result, [subagentTask]);
  assert.deepEqual(spawns[0].params.request, { name: 'maestro', role: 'orchestrator', cliId: 'shell', kickoffPrompt: '',
    workstationId: 'ws-run-1', workingDirectory: folder, binaryPath: '/bin/bash', extraLaunchArgs: [] });

  // The fixture's list first, then the created workstation.
  assert.deepEqual((await settle(invoke('workstation:list'))).answer.result, [...seededWorkstations(), workstation]);

  const standby = await settle(invoke('terminal:close', { terminalId: 'terminal-9', action: 'standby' }));
  assert.deepEqual(standby.asked, [{ method: 'pty.mark', params: { terminalId: 'terminal-9', transition: 'standby' } }]);

  const closed = await settle(invoke('workstation:close-session',
    { kind: 'save-workstation-session', workstationId: 'ws-run-1', source: 'workstation-x' }));
  assert.equal(closed.answer.result.status, 'closed');
  assert.deepEqual(closed.asked.map((a) => a.method), ['pty.killWorkstation', 'ui.broadcast']);
  assert.deepEqual(closed.asked[1].params, { channel: 'workstation:status', payload: { workstation: closed.answer.result } });

  const sessions = (await settle(invoke('workstation:list-sessions'))).answer.result;
  assert.deepEqual(sessions.map((s) => [s.sessionId, s.workstationName, s.restorable, s.panelCount]),
    [['session-ws-run-1', basename(folder), true, 2]]);
  const restored = await settle(invoke('workstation:restore', { sessionId: 'session-ws-run-1' }), descriptor);
  assert.equal(restored.answer.result.workstation.status, 'active');
  assert.equal(restored.asked.filter((a) => a.method === 'pty.spawn').length, 2);
  assert.deepEqual((await settle(invoke('workstation:list-sessions'))).answer.result, []);

  core.child.stdin.end();
  await core.exited;
  core.cleanup();
  rmSync(folder, { recursive: true, force: true });
});

// One process of the core over the data folder `data`, making workstations in `folder`, with a shell whose
// "pty.list" answers a terminal for each workstation id of `running` (null: an answer that lists nothing
// usable). `end` closes its input and answers how it exited and its record. A process still running when
// the test `t` ends, as after a failed assertion, is killed then, so that a failure cannot hang the run.
async function workstationRun(t, data, folder, running) {
  const core = await booted({ control: { endpoint: false }, workstations: { program: '/bin/sh', folder } },
    { TRAVIK_STANDIN_DATA_DIR: data });
  t.after(() => core.child.kill('SIGKILL'));
  const { invoke, settle } = conversation(core);
  const shell = (message) => {
    if (message.method === 'pty.spawn') return { id: `terminal-${message.id}`, status: 'starting' };
    if (message.method === 'pty.list') return running?.map((workstationId, i) => ({ id: `terminal-${i + 1}`, workstationId })) ?? null;
    return null;
  };
  const ask = (channel, ...args) => settle(invoke(channel, ...args), shell);
  const end = async () => {
    core.child.stdin.end();
    const exit = await core.exited;
    const record = core.record();
    core.cleanup();
    return { exit, record };
  };
  return { core, ask, end };
}

// The created workstations of a list (after the fixture's), as [id, status].
const createdIn = (listed) => listed.answer.result.slice(seededWorkstations().length).map((w) => [w.id, w.status]);
const sessionIdsOf = async ({ ask }) => (await ask('workstation:list-sessions')).answer.result.map((s) => s.sessionId);

test('a restarted core takes up the workstations an earlier process kept, beside the terminals the shell runs', async (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'standin-workstation-'));
  const data = mkdtempSync(join(tmpdir(), 'standin-data-'));
  const kept = join(data, 'workstations.json');
  const run = (running) => workstationRun(t, data, folder, running);
  const create = async ({ ask }) => (await ask('workstation:create', { folderPath: folder })).answer.result.workstation.id;

  // The first process creates two workstations and closes the second into a saved session; then it is killed.
  const first = await run([]);
  const made = await first.ask('workstation:create', { folderPath: folder });
  assert.deepEqual(made.asked.map((a) => a.method), ['pty.spawn'], 'with nothing kept nothing is asked of the shell');
  assert.equal(await create(first), 'ws-run-2');
  await first.ask('workstation:close-session', { kind: 'save-workstation-session', workstationId: 'ws-run-2', source: 'x' });
  first.core.child.kill('SIGKILL');
  await first.core.exited;
  first.core.cleanup();
  assert.deepEqual(readdirSync(data), ['workstations.json'], 'only the kept file is left in the data folder');

  // A shell that lists nothing usable changes nothing: the kept workstation stays open.
  const unlisted = await run(null);
  assert.deepEqual(createdIn(await unlisted.ask('workstation:list')), [['ws-run-1', 'active'], ['ws-run-2', 'closed']]);
  await unlisted.end();

  // Restarted while the shell still runs ws-run-1's terminals: it is listed open again, the session is still
  // there, and the next workstation takes a new id.
  const restarted = await run(['ws-run-1']);
  const listed = await restarted.ask('workstation:list');
  assert.deepEqual(listed.asked, [{ method: 'pty.list', params: {} }]);
  assert.deepEqual(createdIn(listed), [['ws-run-1', 'active'], ['ws-run-2', 'closed']]);
  assert.deepEqual(await sessionIdsOf(restarted), ['session-ws-run-2']);
  assert.equal(await create(restarted), 'ws-run-3');
  await restarted.end();

  // Started beside a new shell, which runs none of them: the open ones become sessions that can be resumed.
  const fresh = await run([]);
  assert.deepEqual(createdIn(await fresh.ask('workstation:list')),
    [['ws-run-1', 'closed'], ['ws-run-2', 'closed'], ['ws-run-3', 'closed']]);
  assert.deepEqual(await sessionIdsOf(fresh), ['session-ws-run-2', 'session-ws-run-1', 'session-ws-run-3']);
  const resumed = await fresh.ask('workstation:restore', { sessionId: 'session-ws-run-1' });
  assert.deepEqual([resumed.answer.result.workstation.status, resumed.asked.map((a) => a.method)], ['active', ['pty.spawn']]);
  assert.equal(await create(fresh), 'ws-run-4');
  await fresh.end();

  // A file that cannot be read is moved aside whole; the shell's terminals still keep their ids from reuse.
  const damaged = '{"lastNumber": 4, "workstations": [';
  writeFileSync(kept, damaged);
  const unsure = await run(['ws-run-9']);
  const relisted = await unsure.ask('workstation:list');
  assert.deepEqual([relisted.asked.map((a) => a.method), createdIn(relisted)], [['pty.list'], []]);
  assert.equal(readFileSync(`${kept}.unreadable`, 'utf8'), damaged);
  assert.equal(await create(unsure), 'ws-run-10');
  await unsure.end();

  rmSync(folder, { recursive: true, force: true });
  rmSync(data, { recursive: true, force: true });
});

// What a start makes of the data file an earlier process left, for each way it can be found: the core
// answers, says what it found wrong, keeps every workstation, session and id number it can, keeps the file
// it could not take up whole beside the new one, and gives out no id the file names.
test('a missing, empty or damaged data file is met with a clear message and loses nothing that can be kept', async (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'standin-workstation-'));
  const closed = (id) => ({ id, name: 'projeto', status: 'closed', folderPath: folder, workspaceMode: 'plain-folder' });
  const cases = [
    { name: 'no data folder yet', files: null, why: null, listed: [], sessions: [], next: 'ws-run-1' },
    { name: 'an empty file', files: { 'workstations.json': '' }, why: 'the file is empty', listed: [], sessions: [],
      next: 'ws-run-1' },
    { name: 'a file cut short', files: { 'workstations.json': '{"lastNumber": 4, "workstations": [{"id": "ws-run-5", "na' },
      why: 'JSON', listed: [], sessions: [], next: 'ws-run-6' },
    { name: 'JSON of another shape', files: { 'workstations.json': '[{"id": "ws-run-1"}]' },
      why: 'not of the shape', listed: [], sessions: [], next: 'ws-run-2' },
    { name: 'a file with entries of another shape among good ones',
      files: { 'workstations.json': JSON.stringify({ lastNumber: 3, workstations: [closed('ws-run-2'), { name: 'no id' }],
        sessions: [{ sessionId: 'session-ws-run-2', workstation: closed('ws-run-2') }, { sessionId: 7 }] }) },
      why: 'not of the shape', listed: [['ws-run-2', 'closed']], sessions: ['session-ws-run-2'], next: 'ws-run-4' },
    { name: 'a damaged file beside one moved aside before',
      files: { 'workstations.json': '{"lastNumber": 2', 'workstations.json.unreadable': 'an earlier one' },
      why: 'JSON', aside: 'workstations.json.unreadable-2', listed: [], sessions: [], next: 'ws-run-3' },
  ];
  for (const { name, files, why, aside = 'workstations.json.unreadable', listed, sessions, next } of cases) {
    await t.test(name, async (st) => {
      const parent = mkdtempSync(join(tmpdir(), 'standin-data-'));
      const data = join(parent, 'travik-standin');
      if (files !== null) {
        mkdirSync(data);
        for (const [file, text] of Object.entries(files)) writeFileSync(join(data, file), text);
      }
      const kept = join(data, 'workstations.json');
      const run = await workstationRun(st, data, folder, []);
      assert.deepEqual(createdIn(await run.ask('workstation:list')), listed);
      assert.deepEqual(await sessionIdsOf(run), sessions);
      const made = await run.ask('workstation:create', { folderPath: folder });
      assert.equal(made.answer.result?.workstation?.id, next, JSON.stringify(made.answer));
      const { exit, record } = await run.end();
      assert.deepEqual(exit, { code: 0, signal: null });

      const problems = record.filter((entry) => entry.event === 'workstation-store');
      if (why === null) {
        assert.deepEqual(problems, []);
        assert.deepEqual(readdirSync(data), ['workstations.json']);
      } else {
        assert.equal(problems.length, 1, JSON.stringify(problems));
        const said = `${kept} cannot be read whole; it is kept as ${join(data, aside)} and the core goes on with`;
        assert.ok(problems[0].problem.startsWith(said), problems[0].problem);
        assert.ok(problems[0].error.includes(why), problems[0].error);
        for (const [file, text] of Object.entries(files)) {
          assert.equal(readFileSync(join(data, file === 'workstations.json' ? aside : file), 'utf8'), text, file);
        }
      }
      // The new file holds what was kept and the new workstation, whole.
      const written = JSON.parse(readFileSync(kept, 'utf8'));
      assert.deepEqual([written.lastNumber, written.workstations.map((w) => w.id), written.sessions.map((s) => s.sessionId)],
        [Number(next.slice('ws-run-'.length)), [...listed.map(([id]) => id), next], sessions]);
      rmSync(parent, { recursive: true, force: true });
    });
  }
  rmSync(folder, { recursive: true, force: true });
});

test('the voice channels keep the settings, check what the pages write and transcribe from a fixture', async () => {
  const core = await booted({});
  let id = 0;
  const invoke = async (channel, ...args) => {
    core.send({ kind: 'request', id: ++id, method: 'ipc.invoke', params: { channel, args } });
    return core.next();
  };
  const fixture = JSON.parse(readFileSync(join(here, '..', 'fixtures', 'ipc', 'voice_get_settings.json'), 'utf8'));
  assert.deepEqual((await invoke('voice:get-settings')).result, fixture);

  const changed = { ...fixture.settings, captureMode: 'toggle', hotkey: { ...fixture.settings.hotkey, code: 'F8' } };
  assert.deepEqual((await invoke('voice:set-settings', { settings: changed })).result.settings, changed);
  for (const wrong of [{ mode: 'sing' }, { hotkey: { code: 'F8' } }, { vocabularyPrompt: 'x'.repeat(1001) }, { enabled: 'yes' }]) {
    const refused = await invoke('voice:set-settings', { settings: { ...changed, ...wrong } });
    assert.equal(refused.error?.code, 'invalid-request', JSON.stringify(wrong));
  }
  assert.deepEqual((await invoke('voice:get-settings')).result.settings, changed);

  // A recording's first bytes, as MediaRecorder writes an MP4 file.
  const mp4 = Buffer.concat([Buffer.from([0, 0, 0, 0x18]), Buffer.from('ftypiso6'), Buffer.alloc(40, 7)]);
  const audioBase64 = mp4.toString('base64');
  const transcription = JSON.parse(readFileSync(join(here, '..', 'fixtures', 'ipc', 'voice_transcribe.json'), 'utf8'));
  assert.deepEqual((await invoke('voice:transcribe', { audioBase64, mimeType: 'audio/mp4' })).result, transcription);
  for (const wrong of [
    { audioBase64: `data:audio/mp4;base64,${audioBase64}`, mimeType: 'audio/mp4' },
    { audioBase64: '', mimeType: 'audio/mp4' },
    { audioBase64, mimeType: 'audio/flac' },
  ]) {
    assert.equal((await invoke('voice:transcribe', wrong)).error?.code, 'invalid-request', wrong.mimeType);
  }

  const secret = 'gsk_do-not-keep';
  assert.equal((await invoke('voice:set-api-key', { apiKey: 'x'.repeat(401) })).error?.code, 'invalid-request');
  assert.equal((await invoke('voice:delete-api-key')).result.apiKeyStored, false);
  assert.equal((await invoke('voice:transcribe', { audioBase64, mimeType: 'audio/mp4' })).result.outcome, 'failed');
  assert.equal((await invoke('voice:set-api-key', { apiKey: secret })).result.apiKeyStored, true);

  core.child.stdin.end();
  await core.exited;
  const record = core.record();
  const heard = ['transcribe', 'audio/mp4', mp4.length, 'mp4'];
  assert.deepEqual(record.filter((e) => e.event === 'voice').map((e) => [e.action, e.mimeType, e.bytes, e.container]), [heard, heard]);
  assert.ok(!JSON.stringify(record.filter((e) => e.event !== 'received')).includes(secret));
  core.cleanup();

  // A scenario names the transcription of its run.
  const scripted = await booted({ voice: { transcription: { outcome: 'transcribed', message: '', panelText: 'ls' } } });
  scripted.send({ kind: 'request', id: 1, method: 'ipc.invoke', params: { channel: 'voice:transcribe', args: [{ audioBase64, mimeType: 'audio/mp4' }] } });
  assert.equal((await scripted.next()).result.panelText, 'ls');
  scripted.child.stdin.end();
  await scripted.exited;
  scripted.cleanup();
});
