// The stand-in core run as the shell runs it: a child process with a token, spoken to over framed standard
// input and output. Shared by the stand-in's tests.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { FrameReader, encodeFrame } from '../link.mjs';

export const here = dirname(fileURLToPath(import.meta.url));
const corePath = join(here, '..', 'core.mjs');
export const TOKEN = 'f'.repeat(64);

// Starts the core and gives helpers to read its frames and send messages. Its data folder is the run's own
// temporary folder unless `extraEnv` names one (TRAVIK_STANDIN_DATA_DIR), so that no test reads or writes
// the user's.
export function startCore(scenario = {}, extraEnv = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'standin-test-'));
  const log = join(dir, 'core.jsonl');
  const child = spawn(process.execPath, [corePath], {
    env: { ...process.env, TRAVIK_RPC_TOKEN: TOKEN, TRAVIK_STANDIN_LOG: log, TRAVIK_STANDIN_DATA_DIR: dir,
      TRAVIK_STANDIN_SCENARIO_JSON: JSON.stringify(scenario), ...extraEnv },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const queue = [];
  const waiters = [];
  const reader = new FrameReader((payload) => {
    const message = JSON.parse(payload.toString('utf8'));
    const waiter = waiters.shift();
    if (waiter) waiter(message);
    else queue.push(message);
  }, () => {});
  child.stdout.on('data', (chunk) => reader.push(chunk));
  return {
    child,
    next: () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((r) => waiters.push(r))),
    send: (message) => child.stdin.write(encodeFrame(JSON.stringify(message))),
    record: () => readFileSync(log, 'utf8').trim().split('\n').map((line) => JSON.parse(line)),
    exited: new Promise((r) => child.on('exit', (code, signal) => r({ code, signal }))),
    cleanup: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// The workstations of the stand-in's own "workstation:list" fixture, which its list starts with.
export function seededWorkstations() {
  return JSON.parse(readFileSync(join(here, '..', 'fixtures', 'ipc', 'workstation_list.json'), 'utf8'));
}

export async function booted(scenario, env) {
  const core = startCore(scenario, env);
  const hello = await core.next();
  assert.deepEqual(hello, { kind: 'hello', supportedVersions: [1], token: TOKEN });
  core.send({ kind: 'hello-ok', version: 1 });
  return core;
}

// A conversation with a booted core in the shell's place: `invoke` sends an "ipc.invoke" and gives its
// request id; `settle` answers the requests the core sends meanwhile (with `shellAnswers(message)`, null by
// default) until the answer to that id comes, and gives it with the requests asked on the way.
export function conversation(core) {
  let id = 0;
  const invoke = (channel, ...args) => {
    core.send({ kind: 'request', id: ++id, method: 'ipc.invoke', params: { channel, args } });
    return id;
  };
  const settle = async (requestId, shellAnswers = () => null) => {
    const asked = [];
    for (;;) {
      const message = await core.next();
      if (message.kind === 'response' && message.id === requestId) return { answer: message, asked };
      assert.equal(message.kind, 'request');
      asked.push({ method: message.method, params: message.params });
      core.send({ kind: 'response', id: message.id, ok: true, result: shellAnswers(message) });
    }
  };
  return { invoke, settle };
}
