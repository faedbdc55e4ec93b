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

// Lets a domain answer a channel: `handler(args)` gives the answer (or throws an RpcError).
export function serveChannel(core, channel, handler) {
  if (!core.ipcChannels) core.ipcChannels = new Map();
  core.ipcChannels.set(channel, handler);
}

export function register(core) {
  const chosen = core.env.TRAVIK_STANDIN_IPC_FIXTURES || null;
  const readFixture = (folder, channel) => {
    try {
      return readFileSync(join(folder, `${commandName(channel)}.json`), 'utf8');
    } catch {
      return null;
    }
  };
  core.methods.set('ipc.invoke', async (params) => {
    const channel = params?.channel;
    // Only plain command names become file names, so a channel can never reach outside the folder.
    if (typeof channel !== 'string' || !/^[A-Za-z0-9_:-]+$/.test(channel)) {
      throw new RpcError('bad-channel', `"${String(channel)}" is not a command channel`);
    }
    // A folder the run names pins its answers, ahead of the domains; the default folder only fills in.
    const pinned = chosen === null ? null : readFixture(chosen, channel);
    if (pinned !== null) return JSON.parse(pinned);
    const served = core.ipcChannels?.get(channel);
    if (served) return served(Array.isArray(params.args) ? params.args : []);
    const text = chosen === null ? readFixture(DEFAULT_FOLDER, channel) : null;
    if (text === null) throw new RpcError('unknown-channel', `the stand-in core has no answer for ${channel}`);
    return JSON.parse(text);
  });
}
