// The sign-in: "auth.restore" (whether the gate lets the user in), "auth.completeLogin" (a callback link
// from the browser, by the launch, the desktop, or the deep-link hand-off file a second instance wrote), and
// the sign-in window's channels "auth:status", "auth:environment", "auth:start-login", "auth:cancel-login"
// and "auth:sign-out". A change of the sign-in state is broadcast as "auth:changed"; once the boot has asked
// "auth.restore", signing in or out also moves the shell's window gate ("window.applyAuthGate").
//
// Scenario "auth": {"signedIn": true, "mode": "normal", "apiBaseUrl": null, "browserOpened": false,
// "completeAfterMs": null, "handoffPollMs": 100}. `mode` "double" is the demonstration mode: a login started
// there completes by itself after `completeAfterMs` (default 1500). Without a scenario the user is signed in.

import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import { RpcError } from '../link.mjs';
import { serveChannel } from './ipc.mjs';

const AUTHORIZATION_ADDRESS = 'https://entrar.oxlen.example/authorize';
const CONFIGURATION_FILE = 'server.json';

export function register(core) {
  const options = core.scenario.auth;
  const answers = core.scenario.answers;
  const state = {
    signedIn: options.signedIn !== false,
    signingIn: false,
    failure: null,
    gateOpened: false,
    userDataPath: null,
    appEnvironment: 'production',
  };

  const snapshot = () => ({
    state: state.signedIn ? 'signed-in' : state.signingIn ? 'signing-in' : 'signed-out',
    failure: state.failure,
  });

  // Every change is broadcast; the gate moves only when the user came in or left.
  const announce = (link, gateMoves = false) => {
    link?.call('ui.broadcast', { channel: 'auth:changed', payload: snapshot() });
    if (gateMoves && state.gateOpened) link?.call('window.applyAuthGate', { entitled: state.signedIn });
  };

  const signIn = (link) => {
    state.signedIn = true;
    state.signingIn = false;
    state.failure = null;
    core.log.record({ event: 'auth-signed-in' });
    announce(link, true);
  };

  // A callback carries a code (signed in) or an error (the sign-in failed). The link is never quoted back:
  // its query holds the code.
  const completeLogin = (url, link) => {
    let parsed;
    try {
      parsed = new URL(String(url));
    } catch {
      throw new RpcError('bad-callback', 'the deep link is not an address');
    }
    if (parsed.protocol !== 'oxlen:') throw new RpcError('bad-callback', 'the deep link is not an oxlen:// link');
    const error = parsed.searchParams.get('error');
    if (error !== null) {
      state.signingIn = false;
      state.failure = { message: parsed.searchParams.get('error_description') ?? error };
      announce(link);
      return { accepted: false };
    }
    if (!parsed.searchParams.get('code')) throw new RpcError('bad-callback', 'the callback carries no code');
    signIn(link);
    return { accepted: true };
  };

  core.methods.set('auth.restore', async () => {
    state.gateOpened = true;
    return answers['auth.restore'] ?? { state: state.signedIn ? 'entitled' : 'signed-out' };
  });
  core.methods.set('auth.completeLogin', async (params, link) => {
    core.log.record({ event: 'auth-callback', via: 'method' });
    return answers['auth.completeLogin'] ?? completeLogin(params?.url, link);
  });

  serveChannel(core, 'auth:status', () => snapshot());
  serveChannel(core, 'auth:environment', () => ({
    mode: options.mode ?? 'normal',
    appEnvironment: state.appEnvironment,
    apiBaseUrl: options.apiBaseUrl ?? null,
    configurationFilePath: join(state.userDataPath ?? '.', CONFIGURATION_FILE),
  }));
  serveChannel(core, 'auth:start-login', ([request]) => {
    const intent = request?.intent === 'sign-up' ? 'sign-up' : 'sign-in';
    state.signingIn = true;
    state.failure = null;
    announce(core.link);
    if (options.mode === 'double') {
      setTimeout(() => signIn(core.link), options.completeAfterMs ?? 1500);
    }
    return {
      authorizationUrl: `${AUTHORIZATION_ADDRESS}?intent=${intent}&method=otp&state=standin`,
      browserOpened: options.browserOpened === true,
    };
  });
  serveChannel(core, 'auth:cancel-login', () => {
    state.signingIn = false;
    announce(core.link);
    return snapshot();
  });
  serveChannel(core, 'auth:sign-out', () => {
    state.signedIn = false;
    state.signingIn = false;
    announce(core.link, true);
    return null;
  });

  // The running instance takes up a link a second instance handed over through the profile's file.
  core.answeredHooks.push((method, params) => {
    if (method !== 'app.boot' || state.userDataPath !== null || typeof params?.userDataPath !== 'string') return;
    state.userDataPath = params.userDataPath;
    state.appEnvironment = params.appEnvironment ?? state.appEnvironment;
    const file = join(state.userDataPath, 'travik', 'pending-auth-callback');
    // Only a signed-out core has a login to complete; a signed-in one leaves the file alone.
    const timer = setInterval(() => {
      if (state.signedIn || !existsSync(file)) return;
      let url;
      try {
        url = readFileSync(file, 'utf8');
        rmSync(file, { force: true });
      } catch {
        return;
      }
      core.log.record({ event: 'auth-callback', via: 'handoff' });
      try {
        completeLogin(url, core.link);
      } catch (error) {
        core.log.record({ event: 'auth-callback-refused', reason: error.message });
      }
    }, options.handoffPollMs ?? 100);
    timer.unref();
  });
}
