// The stand-in core: a small Node program that speaks the shell's link the way the real core does, for
// the tests and for running the application on this machine. It answers the methods the shell calls,
// records everything it receives, and misbehaves on request (see README.md for the scenario format).
//
// Environment: TRAVIK_RPC_TOKEN (the per-boot token to present), TRAVIK_STANDIN_LOG (JSON-lines record),
// TRAVIK_STANDIN_SCENARIO / TRAVIK_STANDIN_SCENARIO_JSON (the scenario), TRAVIK_STANDIN_IPC_FIXTURES
// (folder of "ipc.invoke" answers).

import { createHash } from 'node:crypto';
import { closeSync } from 'node:fs';

import { registerDomains } from './domains/index.mjs';
import { FrameReader, Link, RpcError, encodeFrame } from './link.mjs';
import { Recorder } from './recorder.mjs';
import { loadScenario } from './scenario.mjs';

const log = new Recorder(process.env.TRAVIK_STANDIN_LOG);
let scenario;
try {
  scenario = loadScenario();
} catch (error) {
  process.stderr.write(`standin-core: ${error.message}\n`);
  process.exit(2);
}

const token = process.env.TRAVIK_RPC_TOKEN ?? '';
log.record({
  event: 'started',
  argv: process.argv.slice(2),
  cwd: process.cwd(),
  tokenLength: token.length,
  tokenSha256: createHash('sha256').update(token).digest('hex'),
});

process.on('SIGTERM', () => {
  log.record({ event: 'sigterm' });
  if (scenario.ignoreSigterm) return;
  process.removeAllListeners('SIGTERM');
  process.kill(process.pid, 'SIGTERM');
});

// A core told not to exit when its input ends stays until it is signalled (Node would otherwise end
// once nothing is left to wait for).
if (!scenario.exitOnInputEnd) setInterval(() => {}, 1 << 30);

const crash = scenario.crash;
if (crash.atStart) {
  log.record({ event: 'crash', when: 'start' });
  process.exit(crash.exitCode ?? 1);
}
if (typeof crash.afterMs === 'number') {
  setTimeout(() => {
    log.record({ event: 'crash', when: 'timer' });
    if (crash.signal) process.kill(process.pid, crash.signal);
    else process.exit(crash.exitCode ?? 1);
  }, crash.afterMs);
}

const output = process.stdout;
output.on('error', (error) => log.record({ event: 'output-error', error: String(error) }));

// Routes every request to the method table built by the domain modules.
const methods = new Map();
const core = { log, scenario, methods, env: process.env, link: null, readyHooks: [], answeredHooks: [], eventHooks: [] };
registerDomains(core);

function helloToken() {
  switch (scenario.hello.tokenMode) {
    case 'env': return token;
    case 'wrong': return token.length ? (token[0] === 'a' ? 'b' : 'a') + token.slice(1) : 'x';
    case 'short': return token.slice(0, Math.max(0, token.length - 1));
    case 'empty': return '';
    default: return String(scenario.hello.tokenMode);
  }
}

async function answer(link, request) {
  const plan = scenario.methods[request.method] ?? {};
  const reply = (message) => {
    if (plan.oversizedBytes) {
      // An answer padded past the frame limit, to see the shell refuse it.
      message = { ...message, result: 'x'.repeat(plan.oversizedBytes) };
    }
    link.send(message);
  };
  if (plan.delayMs) await new Promise((r) => setTimeout(r, plan.delayMs));
  if (plan.crash) {
    log.record({ event: 'crash', when: request.method });
    process.exit(plan.exitCode ?? 1);
  }
  if (plan.noAnswer) {
    log.record({ event: 'unanswered', id: request.id, method: request.method });
    return;
  }
  if (plan.failWithoutBody) {
    reply({ kind: 'response', id: request.id, ok: false });
    return;
  }
  if (plan.error) {
    reply({ kind: 'response', id: request.id, ok: false, error: plan.error });
  } else if ('result' in plan) {
    reply({ kind: 'response', id: request.id, ok: true, result: plan.result });
  } else {
    const handler = methods.get(request.method);
    if (!handler) {
      reply({ kind: 'response', id: request.id, ok: false,
        error: { code: scenario.unknownMethods, message: `the stand-in core has no method ${request.method}` } });
    } else {
      try {
        const result = await handler(request.params, link);
        reply({ kind: 'response', id: request.id, ok: true, result: result ?? null });
      } catch (error) {
        const code = error instanceof RpcError ? error.code : 'internal';
        reply({ kind: 'response', id: request.id, ok: false, error: { code, message: error.message } });
      }
    }
  }
  for (const hook of core.answeredHooks) hook(request.method, request.params, link);
}

function startLink(reader) {
  const link = new Link({ input: process.stdin, output, log });
  core.link = link;
  link.eventHandler = (message) => {
    for (const hook of core.eventHooks) hook(message, link);
  };
  link.start(reader, (request) => {
    answer(link, request).catch((error) => log.record({ event: 'answer-failed', error: String(error) }));
  });
  link.onClose.push(() => {
    if (scenario.exitOnInputEnd) process.exit(0);
  });
  for (const hook of core.readyHooks) hook(link);
}

// The hello exchange: present the token, then wait for hello-ok or hello-error.
const reader = new FrameReader(
  (payload) => {
    let message = null;
    try {
      message = JSON.parse(payload.toString('utf8'));
    } catch {
      // recorded below as it is
    }
    log.record({ event: 'hello-answer', message });
    if (message?.kind === 'hello-ok') {
      startLink(reader);
    } else {
      process.exitCode = 3;
    }
  },
  (how) => {
    log.record({ event: 'input-ended', during: 'hello', how });
    if (scenario.exitOnInputEnd) process.exit(process.exitCode ?? 0);
  },
);
process.stdin.on('data', (chunk) => reader.push(chunk));
process.stdin.on('end', () => reader.end());

function sendFirstFrame() {
  const hello = scenario.hello;
  if (hello.silent) {
    log.record({ event: 'silent' });
    return;
  }
  if (hello.closeOutput) {
    log.record({ event: 'output-closed' });
    // process.stdout cannot be ended; closing the descriptor is what the shell sees as the end.
    closeSync(1);
    return;
  }
  if (typeof hello.rawFirstFrame === 'string') {
    output.write(encodeFrame(hello.rawFirstFrame));
    return;
  }
  if (hello.firstFrame) {
    output.write(encodeFrame(JSON.stringify(hello.firstFrame)));
    return;
  }
  output.write(encodeFrame(JSON.stringify({ kind: 'hello', supportedVersions: hello.versions, token: helloToken() })));
}

if (hello().delayMs) setTimeout(sendFirstFrame, hello().delayMs);
else sendFirstFrame();

function hello() {
  return scenario.hello;
}
