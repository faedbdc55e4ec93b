// "cli." launch-planning methods. Defaults describe a launch that needs no isolation; the scenario's
// "cli" object can name binaries ("binaries": {cliId: path}), launch plans ("launch": {cliId: plan}),
// clean environments ("cleanEnvironment": {cliId: {NAME: value}}) and isolation answers.

import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { RpcError } from '../link.mjs';

export function register(core) {
  const cli = core.scenario.cli;
  const cliId = (params) => String(params?.cliId ?? '');

  core.methods.set('cli.buildLaunch', async (params) => cli.launch?.[cliId(params)] ?? {
    args: [],
    environment: [],
    promptDeliveredByArgs: false,
    omittedMcpServers: [],
  });
  core.methods.set('cli.defaultBinary', async (params) => cli.binaries?.[cliId(params)] ?? cliId(params));
  core.methods.set('cli.cleanEnvironment', async (params) => cli.cleanEnvironment?.[cliId(params)] ?? {});
  core.methods.set('cli.requiresIsolatedSkillsDirectory',
    async (params) => cli.isolatedSkills?.includes(cliId(params)) ?? false);
  core.methods.set('cli.requiresIsolatedMcpDirectory',
    async (params) => cli.isolatedMcp?.includes(cliId(params)) ?? false);
  core.methods.set('cli.ensureFolderTrusted', async (params) => {
    if (cli.untrustedFolders?.includes(params?.folderPath)) {
      throw new RpcError('untrusted', `the folder ${params.folderPath} is not trusted`);
    }
    return null;
  });
  const isolatedFolder = (name) => {
    const dir = join(core.env.TRAVIK_STANDIN_ISOLATION_DIR ?? tmpdir(), `travik-standin-${process.pid}`, name);
    mkdirSync(dir, { recursive: true });
    return dir;
  };
  core.methods.set('cli.ensureIsolatedSkillsDirectory', async () => isolatedFolder('skills'));
  core.methods.set('cli.ensureIsolatedMcpDirectory', async () => isolatedFolder('mcp'));
}
