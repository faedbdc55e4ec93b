// The stand-in control endpoint keeps the endpoint's rules: the token first, one POST /control with a
// content-length body per connection, one answer, then the close; and the scenario's replies in order.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { startControlEndpoint } from './endpoint.mjs';
import { scenarioHandler } from './scenario.mjs';

// Sends raw bytes and reads until the server closes, or gives up after `waitMs` of silence.
function exchange(port, bytes, waitMs = 2000) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    let timer = setTimeout(() => { socket.destroy(); resolve({ text: Buffer.concat(chunks).toString('utf8'), closed: false }); }, waitMs);
    socket.on('data', (c) => chunks.push(c));
    socket.on('end', () => { clearTimeout(timer); resolve({ text: Buffer.concat(chunks).toString('utf8'), closed: true }); });
    socket.on('error', (e) => { clearTimeout(timer); reject(e); });
    socket.write(bytes);
  });
}

function request(body, { token = 'tok', method = 'POST', target = '/control', length } = {}) {
  const payload = Buffer.from(body, 'utf8');
  const head = [`${method} ${target} HTTP/1.1`, 'host: 127.0.0.1', 'connection: close', 'content-type: application/json'];
  if (length !== null) head.push(`content-length: ${length ?? payload.length}`);
  if (token !== null) head.push(`x-travik-token: ${token}`);
  return Buffer.concat([Buffer.from(head.join('\r\n') + '\r\n\r\n'), payload]);
}

async function withEndpoint(scenario, run) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'control-endpoint-'));
  const logPath = path.join(folder, 'requests.jsonl');
  const endpoint = await startControlEndpoint({ tokens: ['tok'], handle: scenarioHandler(scenario), logPath });
  try {
    await run({ port: endpoint.port, folder, logPath });
  } finally {
    await endpoint.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

const bodyOf = (text) => JSON.parse(text.slice(text.indexOf('\r\n\r\n') + 4));

test('refusals come before the body is looked at', async () => {
  await withEndpoint({ replies: { note: [{ json: { ok: true } }] } }, async ({ port }) => {
    const cases = [
      [request('{"command":"note"}', { token: 'other' }), 401, 'bad token'],
      [request('{"command":"note"}', { token: null }), 401, 'bad token'],
      [request('{"command":"note"}', { method: 'GET' }), 405, 'POST only'],
      [request('{"command":"note"}', { target: '/other' }), 404, 'not found'],
      [request('{"command":"note"}', { length: null }), 411, 'content-length required'],
      [request('not json'), 400, 'the request body is not JSON'],
    ];
    for (const [bytes, status, error] of cases) {
      const reply = await exchange(port, bytes);
      assert.ok(reply.closed);
      assert.match(reply.text, new RegExp(`^HTTP/1.1 ${status} `));
      assert.deepEqual(bodyOf(reply.text), { ok: false, error });
    }
  });
});

test('one request per connection: a second one on it gets no answer', async () => {
  await withEndpoint({ replies: { list: [{ json: { ok: true, n: 1 } }, { json: { ok: true, n: 2 } }] } }, async ({ port, logPath }) => {
    const one = request('{"command":"list","from":"a"}');
    const reply = await exchange(port, Buffer.concat([one, one]));
    assert.ok(reply.closed);
    assert.equal(reply.text.split('HTTP/1.1').length - 1, 1);
    assert.deepEqual(bodyOf(reply.text), { ok: true, n: 1 });
    const logged = fs.readFileSync(logPath, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.equal(logged.length, 1);
    assert.equal(logged[0].body, '{"command":"list","from":"a"}');
    assert.ok(logged[0].extraBytes > 0);
  });
});

test('replies are given in order and the last one repeats', async () => {
  await withEndpoint({ replies: { list: [{ json: { n: 1 } }, { json: { n: 2 } }] } }, async ({ port }) => {
    const seen = [];
    for (let i = 0; i < 3; i++) seen.push(bodyOf((await exchange(port, request('{"command":"list"}'))).text).n);
    assert.deepEqual(seen, [1, 2, 2]);
    const missing = bodyOf((await exchange(port, request('{"command":"note"}'))).text);
    assert.deepEqual(missing, { ok: false, error: 'the stand-in has no reply for note' });
  });
});

test('a job that succeeds has its file written before the answer', async () => {
  await withEndpoint({ replies: {
    'image/api-start': [{ json: { ok: true, jobId: 'j1' } }],
    'image/api-poll': [{ json: { ok: true, status: 'succeeded' }, output: 'PNG' }],
  } }, async ({ port, folder }) => {
    const out = path.join(folder, 'out.png');
    await exchange(port, request(JSON.stringify({ command: 'image', from: 'a', phase: 'api-start', api: 'x', prompt: 'p', path: out })));
    const reply = await exchange(port, request('{"command":"image","from":"a","phase":"api-poll","jobId":"j1"}'));
    assert.deepEqual(bodyOf(reply.text), { ok: true, status: 'succeeded' });
    assert.equal(fs.readFileSync(out, 'utf8'), 'PNG');
  });
});

test('broken replies are served as asked', async () => {
  await withEndpoint({ replies: {
    raw: [{ raw: 'HTTP/1.1 200 OK\r\n\r\n{"ok":tr' }],
    open: [{ leaveOpen: true, json: { ok: true } }],
    hang: [{ hang: true }],
  } }, async ({ port }) => {
    assert.deepEqual(await exchange(port, request('{"command":"raw"}')), { text: 'HTTP/1.1 200 OK\r\n\r\n{"ok":tr', closed: true });
    const open = await exchange(port, request('{"command":"open"}'), 300);
    assert.equal(open.closed, false);
    assert.deepEqual(bodyOf(open.text), { ok: true });
    assert.deepEqual(await exchange(port, request('{"command":"hang"}'), 300), { text: '', closed: false });
  });
});
