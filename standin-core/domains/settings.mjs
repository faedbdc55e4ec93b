// The settings sections' forwarded commands, answered with state that lives as long as the process: the
// CLI switches and lists, the skills and MCP catalogues with their credentials and browser logins, the
// media sources, the Qwen console login, the development profiles (the default and each workstation's)
// and the Custom selection. Each piece starts from the fixture file of its read command (in the
// "ipc.invoke" fixtures folder) and changes with the writes; the changes the real core announces are
// broadcast to the pages as it would.
//
// Secrets typed into the pages (credential values, API keys, access codes) are never kept: only whether one
// is stored.

import { RpcError } from '../link.mjs';
import { fixtureSeed, serveChannel } from './ipc.mjs';

const CLI_IDS = ['claude', 'codex', 'kimi', 'grok', 'opencode', 'cursor', 'antigravity', 'qwen'];
const PROFILE_IDS = ['best', 'efficiency', 'custom'];
const DAY_MS = 24 * 60 * 60 * 1000;

// Model listings per CLI, for the allowed-models and Custom dialogs.
const LISTINGS = {
  claude: { models: ['claude-fable-5-1', 'claude-fable-5', 'claude-opus-5', 'sonnet', 'claude-haiku-4-5'] },
  codex: { models: ['gpt-5.6-sol', 'gpt-5.6-terra', 'gpt-5.6-luna', 'gpt-5.5', 'gpt-5.4', 'gpt-5.4-mini'] },
  kimi: { models: ['k3'] },
  grok: { models: [], errorMessage: 'grok models: o programa não está instalado.' },
  opencode: { models: ['openrouter/anthropic/claude-opus-5', 'openrouter/openai/gpt-5.5'] },
  cursor: { models: ['gpt-5.5', 'claude-opus-4-8', 'gemini-3.6-flash'] },
  antigravity: { models: ['gemini-3.6-flash-high', 'gemini-3.1-pro-high', 'claude-sonnet-4-6'] },
  qwen: { models: ['qwen3.8-max'] },
};

function invalid(message) {
  return new RpcError('invalid-request', message);
}

function record(value, what) {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw invalid(`${what} must be an object`);
  return value;
}

function text(value, what) {
  if (typeof value !== 'string') throw invalid(`${what} must be a text`);
  return value;
}

function flag(value, what) {
  if (typeof value !== 'boolean') throw invalid(`${what} must be true or false`);
  return value;
}

export function register(core) {
  // A folder the run names is asked first, then the core's own fixtures; each is read once.
  const seeds = new Map();
  const seed = (command, fallback) => {
    if (!seeds.has(command)) seeds.set(command, fixtureSeed(core, command, fallback));
    return structuredClone(seeds.get(command));
  };

  const state = {};
  const lazy = (key, make) => {
    if (!(key in state)) state[key] = make();
    return state[key];
  };
  const broadcast = (channel, payload) => {
    core.link?.call('ui.broadcast', { channel, payload });
  };
  const on = (channel, handler) => serveChannel(core, channel, handler);

  // --- CLI settings -------------------------------------------------------------------------------------
  const booleans = [
    ['autonomous-mode', false],
    ['inherit-user-cli-config', false],
    ['quota-menu-bar-visible', true],
  ];
  for (const [name, fallback] of booleans) {
    const key = `bool:${name}`;
    const value = () => lazy(key, () => seed(`settings_get_${name.replaceAll('-', '_')}`, fallback));
    on(`settings:get-${name}`, async () => value());
    on(`settings:set-${name}`, async ([request]) => {
      value();
      state[key] = flag(record(request, 'the request').enabled, 'enabled');
      return state[key];
    });
  }

  const enabledClis = () => lazy('enabledClis', () => seed('settings_get_enabled_clis', ['claude']));
  on('settings:get-enabled-clis', async () => enabledClis());
  on('settings:set-enabled-clis', async ([request]) => {
    const ids = record(request, 'the request').cliIds;
    if (!Array.isArray(ids)) throw invalid('cliIds must be a list');
    state.enabledClis = CLI_IDS.filter((id) => ids.includes(id));
    return state.enabledClis;
  });

  const allowedModels = () => lazy('allowedModels', () => seed('settings_get_allowed_models', {}));
  on('settings:get-allowed-models', async () => allowedModels());
  on('settings:set-allowed-models', async ([request]) => {
    const { cliId, models } = record(request, 'the request');
    if (!CLI_IDS.includes(cliId)) throw invalid(`${String(cliId)} is not a CLI`);
    if (!Array.isArray(models) || models.some((m) => typeof m !== 'string')) throw invalid('models must be a list of texts');
    allowedModels()[cliId] = models;
    return state.allowedModels;
  });

  const orchestrator = () => lazy('orchestrator', () => seed('settings_get_orchestrator_model', null));
  on('settings:get-orchestrator-model', async () => orchestrator());
  on('settings:set-orchestrator-model', async ([request]) => {
    const { preference } = record(request, 'the request');
    orchestrator();
    state.orchestrator = preference === null ? null : { cliId: text(preference?.cliId, 'cliId'), model: text(preference?.model, 'model') };
    return state.orchestrator;
  });

  const validations = () => lazy('validations', () => seed('cli_validate', []));
  const defaultCli = () => lazy('defaultCli', () => seed('cli_get_default', null));
  on('cli:validate', async () => validations());
  on('cli:get-default', async () => defaultCli());
  on('cli:set-default', async ([cliId]) => {
    const validation = validations().find((v) => v.cliId === cliId);
    if (!validation?.usable) throw invalid(`${String(cliId)} is not validated for use`);
    defaultCli();
    state.defaultCli = cliId;
    return null;
  });
  on('cli:revalidate', async ([request]) => {
    const { cliId } = record(request, 'the request');
    const validation = validations().find((v) => v.cliId === cliId);
    if (validation === undefined) throw invalid(`${String(cliId)} is not a CLI`);
    return validation;
  });
  on('cli:list-models', async ([request]) => {
    const { cliId } = record(request, 'the request');
    const listing = LISTINGS[cliId];
    if (listing === undefined) throw invalid(`${String(cliId)} is not a CLI`);
    return listing;
  });

  // --- Development profiles ---------------------------------------------------------------------------
  const defaultProfile = () => lazy('defaultProfile', () => seed('development_profile_read_default', 'best'));
  on('development-profile:read-default', async () => defaultProfile());
  on('development-profile:write-default', async ([request]) => {
    const { profileId } = record(request, 'the request');
    if (!PROFILE_IDS.includes(profileId)) throw invalid(`${String(profileId)} is not a profile`);
    defaultProfile();
    state.defaultProfile = profileId;
    return profileId;
  });
  // Each workstation's own profile, chosen in the title bar: it starts from the read fixture and changes with
  // the writes. The real core announces no event for it.
  const workstationProfiles = () => lazy('workstationProfiles', () => new Map());
  const workstationOf = (request) => {
    const id = text(record(request, 'the request').workstationId, 'workstationId');
    if (id === '') throw invalid('workstationId must not be empty');
    return id;
  };
  on('development-profile:read', async ([request]) =>
    workstationProfiles().get(workstationOf(request)) ?? seed('development_profile_read', 'best'));
  on('development-profile:write', async ([request]) => {
    const workstationId = workstationOf(request);
    const { profileId } = request;
    if (!PROFILE_IDS.includes(profileId)) throw invalid(`${String(profileId)} is not a profile`);
    workstationProfiles().set(workstationId, profileId);
    return profileId;
  });
  const customModels = () => lazy('customModels', () => seed('custom_profile_models_read', {}));
  on('custom-profile-models:read', async () => customModels());
  on('custom-profile-models:write', async ([request]) => {
    const { cliId, models } = record(request, 'the request');
    if (!CLI_IDS.includes(cliId)) throw invalid(`${String(cliId)} is not a CLI`);
    if (!Array.isArray(models)) throw invalid('models must be a list');
    customModels()[cliId] = models.map((m) => ({ model: text(m?.model, 'model'), effort: m?.effort ?? null }));
    return state.customModels;
  });

  // --- Skills -------------------------------------------------------------------------------------------
  const skills = () => lazy('skills', () => seed('skills_list', []));
  on('skills:list', async () => skills());
  on('skills:set-enabled', async ([request]) => {
    const { skillId, enabled } = record(request, 'the request');
    const skill = skills().find((s) => s.id === skillId);
    if (skill === undefined) throw invalid(`there is no skill ${String(skillId)}`);
    skill.enabled = flag(enabled, 'enabled');
    broadcast('skills:changed', { skills: state.skills });
    return state.skills;
  });
  on('skills:install', async ([request]) => {
    const { id, name, description, tags, content } = record(request, 'the request');
    if (!/^[a-z0-9]+(?:-[a-z0-9]+)*$/.test(text(id, 'id'))) throw invalid('the id takes lower-case letters, digits and hyphens');
    if (skills().some((s) => s.id === id)) throw invalid(`a skill ${id} is already in the catalogue`);
    text(content, 'content');
    state.skills.push({ id, name: text(name, 'name'), description: text(description, 'description'), source: 'user', enabled: true, tags: Array.isArray(tags) ? tags : [] });
    broadcast('skills:changed', { skills: state.skills });
    return state.skills;
  });

  // --- MCP servers --------------------------------------------------------------------------------------
  const mcps = () => lazy('mcps', () => seed('mcps_list', []));
  const credentials = () => lazy('credentials', () => seed('mcps_credentials', { encryptionAvailable: true, states: [] }));
  const oauth = () => lazy('oauth', () => seed('mcp_oauth_list_states', { states: [] }));
  const mcpNamed = (mcpId) => {
    const entry = mcps().find((m) => m.id === mcpId);
    if (entry === undefined) throw invalid(`there is no MCP ${String(mcpId)}`);
    return entry;
  };
  const changedMcps = () => broadcast('mcps:changed', { mcps: state.mcps });

  on('mcps:list', async () => mcps());
  on('mcps:set-enabled', async ([request]) => {
    const { mcpId, enabled } = record(request, 'the request');
    mcpNamed(mcpId).enabled = flag(enabled, 'enabled');
    changedMcps();
    return state.mcps;
  });
  on('mcps:install', async ([request]) => {
    const { id, name, description, tags, server } = record(request, 'the request');
    if (!/^[a-z0-9]+(?:-[a-z0-9]+)*$/.test(text(id, 'id'))) throw invalid('the id takes lower-case letters, digits and hyphens');
    if (mcps().some((m) => m.id === id)) throw invalid(`an MCP ${id} is already in the catalogue`);
    const definition = record(server, 'the server');
    if (definition.transport !== 'stdio' && definition.transport !== 'http') throw invalid('the transport is stdio or http');
    state.mcps.push({
      id,
      name: text(name, 'name'),
      description: text(description, 'description'),
      source: 'installed',
      enabled: true,
      requestOnly: false,
      tags: Array.isArray(tags) ? tags : [],
      server: definition,
      authKind: 'none',
      secrets: [],
    });
    changedMcps();
    return state.mcps;
  });
  on('mcps:remove', async ([request]) => {
    const entry = mcpNamed(record(request, 'the request').mcpId);
    if (entry.source !== 'installed') throw invalid(`${entry.id} ships with the app and cannot be removed`);
    state.mcps = state.mcps.filter((m) => m !== entry);
    changedMcps();
    return state.mcps;
  });

  on('mcps:credentials', async () => credentials());
  const storeSecret = (request, stored) => {
    const { mcpId, secretId } = record(request, 'the request');
    const entry = mcpNamed(mcpId);
    const declared = entry.secrets.find((s) => s.id === secretId);
    let mcpState = credentials().states.find((s) => s.mcpId === mcpId);
    if (mcpState === undefined) {
      mcpState = { mcpId, readiness: 'missing', missingSecretIds: [], secrets: [] };
      state.credentials.states.push(mcpState);
    }
    let view = mcpState.secrets.find((s) => s.secretId === secretId);
    if (view === undefined) {
      view = {
        secretId: text(secretId, 'secretId'),
        label: declared?.label ?? secretId,
        required: declared?.required ?? true,
        placement: declared?.placement ?? { kind: 'env', variable: secretId },
        stored: false,
        protection: null,
      };
      mcpState.secrets.push(view);
    }
    view.stored = stored;
    view.protection = stored ? (state.credentials.encryptionAvailable ? 'os-encrypted' : 'plaintext-fallback') : null;
    mcpState.missingSecretIds = mcpState.secrets.filter((s) => s.required && !s.stored).map((s) => s.secretId);
    mcpState.readiness = mcpState.missingSecretIds.length === 0 ? 'ready' : 'missing';
    broadcast('mcps:credentials-changed', { credentials: state.credentials });
    return state.credentials;
  };
  on('mcps:set-secret', async ([request]) => {
    // The value itself is checked and dropped: the stand-in only remembers that a secret is stored.
    if (text(record(request, 'the request').value, 'value').trim() === '') throw invalid('the value is empty');
    return storeSecret(request, true);
  });
  on('mcps:delete-secret', async ([request]) => storeSecret(request, false));

  on('mcp-oauth:list-states', async () => oauth());
  const logins = new Map();
  on('mcp-oauth:start-login', async ([request]) => {
    const { mcpId } = record(request, 'the request');
    mcpNamed(mcpId);
    const authorizationUrl = `https://login.example.com/authorize?client=oxlen&mcp=${encodeURIComponent(mcpId)}`;
    const progress = (phase, output) => broadcast('mcp-oauth:login-progress', { mcpId, phase, authorizationUrl, output });
    progress('starting', `Abrindo o login de ${mcpId}…\n`);
    progress('awaiting-authorization', `Autorize em ${authorizationUrl}\n`);
    const outcome = await new Promise((resolve) => {
      const timer = setTimeout(() => resolve('authorized'), 1500);
      logins.set(mcpId, () => {
        clearTimeout(timer);
        resolve('cancelled');
      });
    });
    logins.delete(mcpId);
    if (outcome === 'authorized') {
      progress('finishing', 'Login recebido.\n');
      const login = oauth().states.find((s) => s.mcpId === mcpId);
      if (login) login.readiness = 'ready';
      else state.oauth.states.push({ mcpId, readiness: 'ready', cliId: null, authorizedVia: null, loginSupported: true });
      broadcast('mcp-oauth:changed', state.oauth);
    }
    return { authorizationUrl, outcome, message: null, cleanupFailed: false };
  });
  on('mcp-oauth:cancel-login', async ([request]) => {
    logins.get(record(request, 'the request').mcpId)?.();
    return null;
  });
  on('mcp-oauth:submit-redirect', async ([request]) => ({ delivered: logins.has(record(request, 'the request').mcpId) }));

  // --- Media --------------------------------------------------------------------------------------------
  const keyState = () =>
    lazy('keyState', () =>
      seed('openrouter_key_state', {
        hasStoredKey: false, validatedAt: null, canGenerate: false, label: null, creditRemaining: null, creditLimit: null, isFreeTier: null,
      }),
    );
  const selection = () => lazy('selection', () => seed('openrouter_get_selection', { image: [], video: [] }));
  on('openrouter:key-state', async () => keyState());
  on('openrouter:list-models', async () => seed('openrouter_list_models', { image: [], video: [] }));
  on('openrouter:get-selection', async () => selection());
  on('openrouter:set-selection', async ([request]) => {
    const chosen = record(record(request, 'the request').selection, 'the selection');
    if (!Array.isArray(chosen.image) || !Array.isArray(chosen.video)) throw invalid('the selection has image and video lists');
    selection();
    state.selection = { image: chosen.image, video: chosen.video };
    return state.selection;
  });
  on('openrouter:save-key', async ([request]) => {
    // Only the key's shape is looked at; the key itself is never kept.
    const key = text(record(request, 'the request').key, 'key');
    if (!key.startsWith('sk-or-v1-')) {
      return { succeeded: false, detail: 'O OpenRouter recusou a chave: ela não começa com sk-or-v1-.', key: keyState() };
    }
    state.keyState = { ...keyState(), hasStoredKey: true, validatedAt: new Date().toISOString(), canGenerate: true };
    return { succeeded: true, detail: '', key: state.keyState };
  });
  on('openrouter:test-key', async () => {
    const key = keyState();
    if (!key.hasStoredKey) return { succeeded: false, detail: 'Nenhuma chave guardada para testar.', key };
    state.keyState = { ...key, validatedAt: new Date().toISOString(), canGenerate: true };
    return { succeeded: true, detail: '', key: state.keyState };
  });
  on('openrouter:remove-key', async () => {
    state.keyState = { ...keyState(), hasStoredKey: false, validatedAt: null, canGenerate: false, label: null };
    return state.keyState;
  });

  // --- Qwen console login -------------------------------------------------------------------------------
  const qwen = () => lazy('qwen', () => seed('quota_qwen_console_login', { status: 'no-session', expiresAt: null, profileName: null, browser: 'unsupported' }));
  const connected = () => {
    state.qwen = { ...qwen(), status: 'session-stored', expiresAt: Date.now() + DAY_MS };
    return { login: state.qwen, outcome: 'connected', message: 'Login guardado.' };
  };
  let qwenCancel = null;
  on('quota:qwen-console-login', async () => qwen());
  on('quota:qwen-start-console-login', async () => {
    for (const phase of ['starting', 'opening-browser', 'awaiting-authorization']) {
      broadcast('quota:qwen-login-progress', { phase });
    }
    const cancelled = await new Promise((resolve) => {
      const timer = setTimeout(() => resolve(false), 1500);
      qwenCancel = () => {
        clearTimeout(timer);
        resolve(true);
      };
    });
    qwenCancel = null;
    if (cancelled) return { login: qwen(), outcome: 'cancelled', message: 'Login cancelado.' };
    broadcast('quota:qwen-login-progress', { phase: 'saving' });
    return connected();
  });
  on('quota:qwen-cancel-console-login', async () => {
    qwenCancel?.();
    return null;
  });
  on('quota:qwen-store-access-token', async ([request]) => {
    // The code is handed on and forgotten; the stand-in only checks that one came.
    if (text(record(request, 'the request').accessToken, 'accessToken').trim() === '') throw invalid('the code is empty');
    return connected();
  });
}
