// The stand-in's sign-in, live quota and update domains, spoken to as the shell and the page speak to them.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { booted } from './harness.mjs';

// Sends one request and gives its answer; the core's own requests that arrive first are answered with
// null and handed to `seen`.
async function ask(core, id, method, params, seen = []) {
  core.send({ kind: 'request', id, method, params });
  for (;;) {
    const message = await core.next();
    if (message.kind === 'response' && message.id === id) return message;
    seen.push(message);
    if (message.kind === 'request') core.send({ kind: 'response', id: message.id, ok: true, result: null });
  }
}

// The core's next request to the shell, answered with null.
async function nextRequest(core) {
  for (;;) {
    const message = await core.next();
    if (message.kind !== 'request') continue;
    core.send({ kind: 'response', id: message.id, ok: true, result: null });
    return message;
  }
}

const invoke = (channel, args = []) => ({ channel, args });

test('a signed-out start signs in through the hand-off file and moves the gate', async () => {
  const userData = mkdtempSync(join(tmpdir(), 'standin-profile-'));
  const core = await booted({ auth: { signedIn: false, handoffPollMs: 20 } });
  await ask(core, 1, 'app.boot', { userDataPath: userData, appEnvironment: 'development', version: '3.14.2' });
  assert.deepEqual((await ask(core, 2, 'auth.restore', null)).result, { state: 'signed-out' });
  assert.deepEqual((await ask(core, 3, 'ipc.invoke', invoke('auth:status'))).result, { state: 'signed-out', failure: null });
  const environment = (await ask(core, 4, 'ipc.invoke', invoke('auth:environment'))).result;
  assert.deepEqual(environment, {
    mode: 'normal', appEnvironment: 'development', apiBaseUrl: null, configurationFilePath: join(userData, 'server.json'),
  });

  const seen = [];
  const started = await ask(core, 5, 'ipc.invoke', invoke('auth:start-login', [{ method: 'otp', intent: 'sign-up' }]), seen);
  assert.equal(started.result.browserOpened, false);
  assert.match(started.result.authorizationUrl, /^https:\/\/entrar\.oxlen\.example\/authorize\?intent=sign-up&/);
  assert.deepEqual(seen.map((m) => [m.method, m.params]), [
    ['ui.broadcast', { channel: 'auth:changed', payload: { state: 'signing-in', failure: null } }],
  ]);

  // A second instance hands the callback over; the core takes it up, removes it, signs in.
  const handoff = join(userData, 'travik', 'pending-auth-callback');
  mkdirSync(join(userData, 'travik'));
  writeFileSync(handoff, 'oxlen://callback?code=x');
  assert.deepEqual((await nextRequest(core)).params, { channel: 'auth:changed', payload: { state: 'signed-in', failure: null } });
  assert.deepEqual((await nextRequest(core)).params, { entitled: true });
  assert.equal(existsSync(handoff), false);
  assert.deepEqual((await ask(core, 6, 'auth.restore', null)).result, { state: 'entitled' });

  // Signing out moves the gate back; a callback that reports an error keeps the user out, with its reason.
  await ask(core, 7, 'ipc.invoke', invoke('auth:sign-out'));
  const failed = await ask(core, 8, 'auth.completeLogin', { url: 'oxlen://callback?error=denied&error_description=recusado' });
  assert.deepEqual(failed.result, { accepted: false });
  assert.deepEqual((await ask(core, 9, 'ipc.invoke', invoke('auth:status'))).result, {
    state: 'signed-out', failure: { message: 'recusado' },
  });
  const refused = await ask(core, 10, 'auth.completeLogin', { url: 'https://example.com/?code=secret' });
  assert.deepEqual(refused.error, { code: 'bad-callback', message: 'the deep link is not an oxlen:// link' });

  core.child.stdin.end();
  await core.exited;
  assert.ok(!JSON.stringify(core.record().filter((e) => e.event === 'auth-callback')).includes('code=x'));
  core.cleanup();
  rmSync(userData, { recursive: true, force: true });
});

test('the demonstration mode completes a login by itself', async () => {
  const core = await booted({ auth: { signedIn: false, mode: 'double', completeAfterMs: 10 } });
  await ask(core, 1, 'auth.restore', null);
  await ask(core, 2, 'ipc.invoke', invoke('auth:start-login', [{ method: 'otp', intent: 'sign-in' }]));
  let signedIn = null;
  while (signedIn === null) {
    const request = await nextRequest(core);
    if (request.params?.payload?.state === 'signed-in') signedIn = request;
  }
  assert.deepEqual((await nextRequest(core)).params, { entitled: true });
  core.child.stdin.end();
  await core.exited;
  core.cleanup();
});

test('the live quota publishes its snapshots in turn, each newer and with fresh times', async () => {
  const core = await booted({});
  const before = Date.now();
  const first = (await ask(core, 1, 'ipc.invoke', invoke('quota:live-state'))).result;
  assert.ok(first.publishedAt >= before);
  assert.deepEqual(Object.keys(first), ['publishedAt', 'snapshot', 'rates', 'schedules']);
  const claude = first.snapshot.reports[0].outcomes[0];
  assert.equal(claude.observedAt, first.publishedAt - 90000);
  assert.equal(claude.windows[0].resetsAt, first.publishedAt + 7800000);
  // Asking again answers the same publication.
  assert.equal((await ask(core, 2, 'ipc.invoke', invoke('quota:live-state'))).result.publishedAt, first.publishedAt);

  assert.deepEqual((await ask(core, 3, 'ipc.invoke', invoke('quota:live-refresh', [{}]))).result, {});
  const update = await nextRequest(core);
  assert.equal(update.method, 'ui.broadcast');
  assert.equal(update.params.channel, 'quota:live-update');
  assert.ok(update.params.payload.publishedAt > first.publishedAt);
  assert.equal(update.params.payload.snapshot.reports[0].outcomes[0].windows[0].usedPercent, 94);
  assert.equal(update.params.payload.rates[0].exhaustsAt, update.params.payload.publishedAt + 1500000);
  core.child.stdin.end();
  await core.exited;
  core.cleanup();
});

test('an available update is announced through the shell once asked', async () => {
  const core = await booted({ update: { status: 'available' } });
  await ask(core, 1, 'app.boot', { version: '3.14.2-dev' });
  const status = (await ask(core, 2, 'ipc.invoke', invoke('app-update:status'))).result;
  assert.equal(status.state, 'update-available');
  assert.equal(status.installedVersion, '3.14.2-dev');
  const seen = [];
  const announced = await ask(core, 3, 'ipc.invoke', invoke('app-update:announce', [{ version: '0.13.0' }]), seen);
  assert.deepEqual(announced.result, { announced: true });
  assert.equal(seen[0].method, 'notification.announceUpdate');
  assert.equal(seen[0].params.version, '0.13.0');
  const download = (await ask(core, 4, 'ipc.invoke', invoke('app-update:open-download'))).result;
  assert.deepEqual(download, { browserOpened: false, downloadUrl: status.downloadUrl });
  core.child.stdin.end();
  await core.exited;
  core.cleanup();
});

test('an update found later is published as app-update:changed', async () => {
  const core = await booted({ update: { status: 'required-now', publishAfterMs: 10 } });
  assert.equal((await ask(core, 1, 'ipc.invoke', invoke('app-update:status'))).result.state, 'up-to-date');
  await ask(core, 2, 'app.boot', {});
  const changed = await nextRequest(core);
  assert.equal(changed.params.channel, 'app-update:changed');
  assert.equal(changed.params.payload.enforcement, 'now');
  core.child.stdin.end();
  await core.exited;
  core.cleanup();
});
