// The core's control endpoint, as the stand-in serves it: the loopback HTTP endpoint that travik-ctl posts
// to from inside a terminal. It starts on a port chosen by the system once the link is up, accepts exactly
// the tokens that "control.issueTerminalToken" issued (each stands for its terminal), and answers a few
// commands from what the stand-in core knows.
//
// The shell learns the port the way the real core tells it, as the scenario's "control" object says:
//   "announce": "spawn"   (default) every "pty.spawn" the stand-in sends (script steps and cues) carries
//                         "controlPort" when its params are an object without one
//               "ready"   one "pty.controlEnvironment" {port} once the endpoint listens, answered before the
//                         terminal script starts
//               "never"   nothing; a script can still send the port itself as "$controlPort"
//   "endpoint": false     no endpoint at all
//   "replies": {command: [reply, ...]}  scripted replies (the format of control/scenario.mjs), used before
//                         the built-in answers below
//
// Built-in answers: "list" gives the other live terminals of the caller's workstation (the caller is the
// terminal whose token came with the request), as the "terminal.status" events of the shell described
// them, in the order they were first seen; "inbox" gives no report; "done" marks the caller done (it turns
// idle) and hands its report to the panel records (panel-tasks.mjs), answering {"ok": true, "delivered":
// true}. Any other command is refused with {"ok": false, "error": ...}.
//
// Record: {"event": "control-endpoint", "port"} once listening; each authorised request as
// {"event": "control-request", "terminalId", "command", "body", "status"}; each refused token as
// {"event": "control-refused", "reason"}. Tokens themselves are never recorded.

import { timingSafeEqual } from 'node:crypto';

import { startControlEndpoint } from '../control/endpoint.mjs';
import { requestKey, scenarioHandler } from '../control/scenario.mjs';

const DESCRIPTOR_WAIT_MS = 5000;

export function register(core) {
  const options = core.scenario.control ?? {};
  const announce = options.announce ?? 'spawn';
  const descriptors = new Map();
  const watchers = new Set();
  const control = { port: null, announce, ready: Promise.resolve() };
  core.control = control;

  core.eventHooks.push((message) => {
    const descriptor = message.channel === 'terminal.status' ? message.payload?.descriptor : null;
    if (!descriptor || typeof descriptor.id !== 'string') return;
    descriptors.set(descriptor.id, descriptor);
    for (const watch of watchers) watch();
  });

  // A terminal may call before the shell's first "terminal.status" about it has arrived (the shell starts
  // the program, then announces it): its descriptor is awaited for a while.
  const described = (terminalId) => new Promise((resolve) => {
    const check = () => {
      if (!descriptors.has(terminalId)) return;
      finish();
    };
    const timer = setTimeout(() => finish(), DESCRIPTOR_WAIT_MS);
    const finish = () => {
      clearTimeout(timer);
      watchers.delete(check);
      resolve(descriptors.get(terminalId) ?? null);
    };
    watchers.add(check);
    check();
  });

  if (options.endpoint === false) return;

  // The terminal whose issued token this is, or null. Every issued token is compared in full and in
  // constant time, so that a refusal says nothing about how close a guess was.
  const terminalOf = (token) => {
    const given = Buffer.from(String(token ?? ''));
    let found = null;
    for (const [terminalId, issued] of core.tokens ?? new Map()) {
      const expected = Buffer.from(issued);
      if (expected.length === given.length && timingSafeEqual(expected, given)) found = terminalId;
    }
    return found;
  };

  const scripted = options.replies ? scenarioHandler({ replies: options.replies }) : null;
  const builtIn = async (body, terminalId) => {
    switch (body?.command) {
      case 'list': {
        const workstation = (await described(terminalId))?.workstationId;
        const terminals = [...descriptors.values()]
          .filter((d) => d.id !== terminalId && d.workstationId === workstation && d.status !== 'exited')
          .map((d) => {
            const entry = { name: d.name, role: d.role, status: d.status, cliId: d.cliId };
            if (d.model !== undefined) entry.model = d.model;
            if (d.effort !== undefined) entry.effort = d.effort;
            return entry;
          });
        return { json: { ok: true, terminals } };
      }
      case 'inbox':
        return { json: { ok: true, reports: [] } };
      case 'done': {
        // The terminal reports its work: it turns idle, and its report joins its panel's record.
        if (typeof body.report !== 'string' || body.report.trim() === '') return { json: { ok: false, error: 'done needs a report' } };
        const marked = await core.link?.call('pty.mark', { terminalId, transition: 'done' });
        if (!marked?.ok) return { json: { ok: false, error: marked?.error?.message ?? 'the terminal could not be marked done' } };
        core.panelTasks?.report(terminalId, body.report);
        return { json: { ok: true, delivered: true } };
      }
      default:
        return { json: { ok: false, error: `the stand-in core does not serve ${requestKey(body)}` } };
    }
  };

  const handle = async ({ body, token }) => {
    const terminalId = terminalOf(token);
    const key = requestKey(body);
    const reply = scripted && options.replies[key] ? await scripted({ body }) : await builtIn(body, terminalId);
    core.log.record({ event: 'control-request', terminalId, command: key, body, status: reply.status ?? 200 });
    return reply;
  };

  const authorize = (token) => {
    if (terminalOf(token) !== null) return true;
    core.log.record({ event: 'control-refused', reason: 'bad token' });
    return false;
  };

  let started = null;
  control.ready = new Promise((resolve) => {
    started = resolve;
  });
  core.readyHooks.push((link) => {
    startControlEndpoint({ authorize, handle })
      .then(async (endpoint) => {
        control.port = endpoint.port;
        control.close = endpoint.close;
        core.log.record({ event: 'control-endpoint', port: endpoint.port });
        if (announce === 'ready') await link.call('pty.controlEnvironment', { port: endpoint.port });
      })
      .catch((error) => core.log.record({ event: 'control-endpoint-failed', error: String(error) }))
      .finally(() => started());
  });
}

// The params of a "pty.spawn" the stand-in sends, with the endpoint's port added when the scenario asks
// for it and the params do not name one.
export function withControlPort(core, method, params) {
  const control = core.control;
  if (method !== 'pty.spawn' || control?.announce !== 'spawn' || control.port === null) return params;
  if (params === null || typeof params !== 'object' || Array.isArray(params) || 'controlPort' in params) {
    return params;
  }
  return { ...params, controlPort: control.port };
}
