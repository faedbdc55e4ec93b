// "ipc.invoke" {channel, args}: the web UI's forwarded commands. A channel that a domain serves itself
// (`serveChannel`, for answers that depend on what happened before) is answered by that domain; any other
// from fixture files. The folder is TRAVIK_STANDIN_IPC_FIXTURES, or fixtures/ipc beside the core; the file
// is the command name (the channel with ":" and "-" turned into "_") plus ".json", holding the JSON answer.
// A channel without a file is refused with a core error.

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
  const folder = core.env.TRAVIK_STANDIN_IPC_FIXTURES || DEFAULT_FOLDER;
  core.methods.set('ipc.invoke', async (params) => {
    const channel = params?.channel;
    // Only plain command names become file names, so a channel can never reach outside the folder.
    if (typeof channel !== 'string' || !/^[A-Za-z0-9_:-]+$/.test(channel)) {
      throw new RpcError('bad-channel', `"${String(channel)}" is not a command channel`);
    }
    const served = core.ipcChannels?.get(channel);
    if (served) return served(Array.isArray(params.args) ? params.args : []);
    let text;
    try {
      text = readFileSync(join(folder, `${commandName(channel)}.json`), 'utf8');
    } catch {
      throw new RpcError('unknown-channel', `the stand-in core has no answer for ${channel}`);
    }
    return JSON.parse(text);
  });
}
