// The stand-in core's domains. Each module exports `register(core)` and adds what it answers to
// `core.methods` (method name to async (params, link) => result), or hooks to `core.readyHooks` (run once
// the link is up) and `core.answeredHooks` (run after each answer). A new domain is one more module here.
//
// `core` holds: log (the recorder), scenario, methods, env, link (null until the hello exchange passed),
// `eventHooks` (run for each event the shell sends), `ipcChannels` (channel to async (args, link) => answer:
// "ipc.invoke" channels a domain answers itself instead of a fixture file),
// from control-token.mjs `tokens` (terminal id to the control token issued for it), which the control
// endpoint checks requests against, and from control-endpoint.mjs `control` (the endpoint's port, and
// `ready`, a promise settled once the endpoint listens and its port was announced as the scenario asks).

import * as app from './app.mjs';
import * as auth from './auth.mjs';
import * as cli from './cli.mjs';
import * as controlEndpoint from './control-endpoint.mjs';
import * as controlToken from './control-token.mjs';
import * as cues from './cues.mjs';
import * as ipc from './ipc.mjs';
import * as panelTasks from './panel-tasks.mjs';
import * as quota from './quota.mjs';
import * as settings from './settings.mjs';
import * as terminals from './terminals.mjs';
import * as update from './update.mjs';
import * as voice from './voice.mjs';
import * as workstations from './workstations.mjs';

const DOMAINS = [app, auth, cli, controlToken, controlEndpoint, ipc, quota, update, settings, cues, terminals, panelTasks, workstations, voice];

export function registerDomains(core) {
  for (const domain of DOMAINS) domain.register(core);
}
