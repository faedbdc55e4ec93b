// "ipc.invoke" {channel, args}: the web UI's forwarded commands, answered from fixture files: the file is
// the command name (the channel with ":" and "-" turned into "_") plus ".json", holding the JSON answer. A
// folder named by TRAVIK_STANDIN_IPC_FIXTURES answers first and alone; then a channel that a domain serves
// itself (`serveChannel`, for answers that depend on what happened before) is answered by that domain; any
// other from fixtures/ipc beside the core. A channel without an answer is refused with a core error.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { RpcError } from '../link.mjs';

const DEFAULT_FOLDER = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'ipc');

export function commandName(channel) {
  return channel.replace(/[:-]/g, '_');
}

// Lets a domain answer a channel: `handler(args, link)` gives the answer (or throws an RpcError).
export function serveChannel(core, channel, handler) {
  if (!core.ipcChannels) core.ipcChannels = new Map();
  core.ipcChannels.set(channel, handler);
}

function readFixture(folder, channel) {
  try {
    return JSON.parse(readFileSync(join(folder, `${commandName(channel)}.json`), 'utf8'));
  } catch (error) {
    if (error?.code === 'ENOENT') return undefined;
    throw error;
  }
}

/**
 * The starting value of a domain's state: the fixture of its read command (a command name) from the folder
 * the run names, else from the core's own fixtures, else `fallback`. Each call gives a fresh copy.
 */
export function fixtureSeed(core, command, fallback) {
  for (const folder of [core.env.TRAVIK_STANDIN_IPC_FIXTURES, DEFAULT_FOLDER]) {
    if (!folder) continue;
    const value = readFixture(folder, command);
    if (value !== undefined) return value;
  }
  return structuredClone(fallback);
}

/** The fixture answer of a channel, or undefined when the folder has none. */
export function fixtureAnswer(core, channel) {
  return readFixture(core.env.TRAVIK_STANDIN_IPC_FIXTURES || DEFAULT_FOLDER, channel);
}

export function register(core) {
  const chosen = core.env.TRAVIK_STANDIN_IPC_FIXTURES || null;
  core.methods.set('ipc.invoke', async (params, link) => {
    const channel = params?.channel;
    // Only plain command names become file names, so a channel can never reach outside the folder.
    if (typeof channel !== 'string' || !/^[A-Za-z0-9_:-]+$/.test(channel)) {
      throw new RpcError('bad-channel', `"${String(channel)}" is not a command channel`);
    }
    // A folder the run names pins its answers, ahead of the domains; the default folder only fills in.
    const pinned = chosen === null ? undefined : readFixture(chosen, channel);
    if (pinned !== undefined) return pinned;
    const served = core.ipcChannels?.get(channel);
    if (served) return served(Array.isArray(params.args) ? params.args : [], link);
    const fixture = chosen === null ? readFixture(DEFAULT_FOLDER, channel) : undefined;
    if (fixture === undefined) throw new RpcError('unknown-channel', `the stand-in core has no answer for ${channel}`);
    return fixture;
  });
}
