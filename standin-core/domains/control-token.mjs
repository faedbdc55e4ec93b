// "control.issueTerminalToken": one random control token per terminal, remembered so the same terminal
// gets the same token again.

import { randomBytes } from 'node:crypto';

export function register(core) {
  const issued = new Map();
  core.tokens = issued;
  core.methods.set('control.issueTerminalToken', async (params) => {
    const id = String(params?.terminalId ?? '');
    if (!issued.has(id)) issued.set(id, randomBytes(16).toString('hex'));
    return issued.get(id);
  });
}
