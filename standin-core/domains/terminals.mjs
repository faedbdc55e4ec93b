// Drives the shell's terminals the way the real core does, on cue from the scenario, and records the
// "terminal." events the shell sends.
//
// The scenario's "terminals" object holds a script that runs once, step after step, when the link is up
// ("after": "ready", the default) or after the core answered the method named by "after":
//
//   { "request": "pty.spawn", "params": {...}, "as": "agent" }
//       sends the request and waits for its answer; with "as", the answer's "id" (a spawned terminal) is
//       remembered under that name. Any string "$agent" inside later params stands for that id, and
//       "$controlPort" for the port of the stand-in's control endpoint. A "pty.spawn" carries that port
//       as "controlPort" unless the scenario's "control" says otherwise (see control-endpoint.mjs).
//   { "waitFor": { "channel": "terminal.status", "terminal": "agent", "match": {"ready": true},
//                  "contains": "TERM=", "timeoutMs": 20000 } }
//       waits for a "terminal." event from the shell received since the latest request step began (with
//       "since": "script", since the script began): of that channel, naming that terminal, whose
//       descriptor (or payload) has the "match" members. With "contains", the "data" texts of all such
//       events joined must hold that text.
//   { "delayMs": 100 }
//
// The script starts once the control endpoint listens (and its port was announced, when announced on
// "ready").
//
// Record: every "terminal." event as {"event": "terminal-event", "channel", "payload"}; each request step
// as {"event": "terminals-step", "index", "method", "ok", "result", "error"}; the end as "terminals-done",
// or "terminals-failed" with the index and the reason (the script then stops).

import { withControlPort } from './control-endpoint.mjs';

const DEFAULT_WAIT_MS = 20000;

export function register(core) {
  const script = core.scenario.terminals;
  const received = [];
  const waiters = new Set();

  core.eventHooks.push((message) => {
    if (typeof message.channel !== 'string' || !message.channel.startsWith('terminal.')) return;
    core.log.record({ event: 'terminal-event', channel: message.channel, payload: message.payload });
    received.push(message);
    for (const check of waiters) check();
  });

  if (!script) return;
  const after = script.after ?? 'ready';
  let started = false;
  const start = (link) => {
    if (started) return;
    started = true;
    run(core, link, script.steps ?? [], received, waiters).catch((error) =>
      core.log.record({ event: 'terminals-failed', reason: String(error) }));
  };
  if (after === 'ready') {
    core.readyHooks.push(start);
  } else {
    core.answeredHooks.push((method, _params, link) => {
      if (method === after) start(link);
    });
  }
}

async function run(core, link, steps, received, waiters) {
  await core.control?.ready;
  const names = new Map();
  if (core.control?.port != null) names.set('controlPort', core.control.port);
  let since = 0;
  for (let index = 0; index < steps.length; index++) {
    const step = steps[index];
    if (step.request) {
      since = received.length;
      const params = withControlPort(core, step.request, substitute(step.params ?? null, names));
      const answer = await link.call(step.request, params);
      core.log.record({ event: 'terminals-step', index, method: step.request, ok: answer?.ok ?? false,
        result: answer?.result, error: answer?.error });
      if (!answer) {
        core.log.record({ event: 'terminals-failed', index, reason: 'the link ended' });
        return;
      }
      if (step.as && answer.ok) names.set(step.as, answer.result?.id);
    } else if (step.waitFor) {
      const from = step.waitFor.since === 'script' ? 0 : since;
      const found = await waitFor(step.waitFor, names, () => received.slice(from), waiters);
      if (!found) {
        core.log.record({ event: 'terminals-failed', index, reason: `no ${step.waitFor.channel} event came` });
        return;
      }
    } else if (typeof step.delayMs === 'number') {
      await new Promise((resolve) => setTimeout(resolve, step.delayMs));
    }
  }
  core.log.record({ event: 'terminals-done' });
}

// Replaces "$name" strings by the remembered terminal ids.
function substitute(value, names) {
  if (typeof value === 'string' && value.startsWith('$') && names.has(value.slice(1))) {
    return names.get(value.slice(1));
  }
  if (Array.isArray(value)) return value.map((item) => substitute(item, names));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, substitute(v, names)]));
  }
  return value;
}

function terminalOf(payload) {
  return payload?.descriptor?.id ?? payload?.terminalId ?? payload?.id;
}

function matches(wait, names, message) {
  if (message.channel !== wait.channel) return false;
  if (wait.terminal !== undefined && terminalOf(message.payload) !== names.get(wait.terminal)) return false;
  const subject = message.payload?.descriptor ?? message.payload;
  for (const [key, value] of Object.entries(wait.match ?? {})) {
    if (JSON.stringify(subject?.[key]) !== JSON.stringify(value)) return false;
  }
  return true;
}

function satisfied(wait, names, events) {
  const hits = events.filter((message) => matches(wait, names, message));
  if (wait.contains === undefined) return hits.length > 0;
  return hits.map((message) => message.payload?.data ?? '').join('').includes(wait.contains);
}

function waitFor(wait, names, events, waiters) {
  return new Promise((resolve) => {
    const check = () => {
      if (!satisfied(wait, names, events())) return;
      finish(true);
    };
    const timer = setTimeout(() => finish(false), wait.timeoutMs ?? DEFAULT_WAIT_MS);
    const finish = (found) => {
      clearTimeout(timer);
      waiters.delete(check);
      resolve(found);
    };
    waiters.add(check);
    check();
  });
}
