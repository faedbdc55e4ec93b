// "ipc.invoke" {channel, args}: the web UI's forwarded commands, answered from fixture files. The folder
// is TRAVIK_STANDIN_IPC_FIXTURES, or fixtures/ipc beside the core; the file is the command name (the
// channel with ":" and "-" turned into "_") plus ".json", holding the JSON answer. A channel without a
// file is refused with a core error. A domain that keeps state for some channels puts a handler in
// `core.ipcChannels` (channel to async (args, link) => answer); those channels are answered by it.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { RpcError } from '../link.mjs';

const DEFAULT_FOLDER = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'ipc');

export function commandName(channel) {
  return channel.replace(/[:-]/g, '_');
}

export function fixtureFolder(core) {
  return core.env.TRAVIK_STANDIN_IPC_FIXTURES || DEFAULT_FOLDER;
}

export function register(core) {
  const folder = fixtureFolder(core);
  core.ipcChannels ??= new Map();
  core.methods.set('ipc.invoke', async (params, link) => {
    const channel = params?.channel;
    // Only plain command names become file names, so a channel can never reach outside the folder.
    if (typeof channel !== 'string' || !/^[A-Za-z0-9_:-]+$/.test(channel)) {
      throw new RpcError('bad-channel', `"${String(channel)}" is not a command channel`);
    }
    const handler = core.ipcChannels.get(channel);
    if (handler) return handler(Array.isArray(params.args) ? params.args : [], link);
    let text;
    try {
      text = readFileSync(join(folder, `${commandName(channel)}.json`), 'utf8');
    } catch {
      throw new RpcError('unknown-channel', `the stand-in core has no answer for ${channel}`);
    }
    return JSON.parse(text);
  });
}
