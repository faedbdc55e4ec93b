// "ipc.invoke" {channel, args}: the web UI's forwarded commands, answered from fixture files. The folder
// is TRAVIK_STANDIN_IPC_FIXTURES, or fixtures/ipc beside the core; the file is the command name (the
// channel with ":" and "-" turned into "_") plus ".json", holding the JSON answer. A channel without a
// file is refused with a core error.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { RpcError } from '../link.mjs';

const DEFAULT_FOLDER = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'ipc');

export function commandName(channel) {
  return channel.replace(/[:-]/g, '_');
}

/** The fixture answer of a channel, or undefined when the folder has none. */
export function fixtureAnswer(core, channel) {
  const folder = core.env.TRAVIK_STANDIN_IPC_FIXTURES || DEFAULT_FOLDER;
  let text;
  try {
    text = readFileSync(join(folder, `${commandName(channel)}.json`), 'utf8');
  } catch {
    return undefined;
  }
  return JSON.parse(text);
}

export function register(core) {
  core.methods.set('ipc.invoke', async (params, link) => {
    const channel = params?.channel;
    // A domain that answers a channel itself (see core.ipcChannels) goes before the fixture files.
    const answer = typeof channel === 'string' ? core.ipcChannels?.get(channel) : undefined;
    if (answer !== undefined) return answer(params?.args ?? [], link);
    // Only plain command names become file names, so a channel can never reach outside the folder.
    if (typeof channel !== 'string' || !/^[A-Za-z0-9_:-]+$/.test(channel)) {
      throw new RpcError('bad-channel', `"${String(channel)}" is not a command channel`);
    }
    const fixture = fixtureAnswer(core, channel);
    if (fixture === undefined) throw new RpcError('unknown-channel', `the stand-in core has no answer for ${channel}`);
    return fixture;
  });
}
