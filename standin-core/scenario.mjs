// The scenario: how this run of the stand-in core behaves. It is read from the JSON file named by
// TRAVIK_STANDIN_SCENARIO, or from the JSON text in TRAVIK_STANDIN_SCENARIO_JSON (the file wins when both
// are set). Without either, the core behaves well. The format is described in README.md.

import { readFileSync } from 'node:fs';

const KNOWN_KEYS = new Set(['hello', 'crash', 'ignoreSigterm', 'methods', 'unknownMethods', 'cues', 'answers',
  'cli', 'exitOnInputEnd', 'terminals', 'control', 'auth', 'quota', 'update', 'workstations', 'voice']);

export function loadScenario(env = process.env) {
  let text = null;
  if (env.TRAVIK_STANDIN_SCENARIO) {
    text = readFileSync(env.TRAVIK_STANDIN_SCENARIO, 'utf8');
  } else if (env.TRAVIK_STANDIN_SCENARIO_JSON) {
    text = env.TRAVIK_STANDIN_SCENARIO_JSON;
  }
  const raw = text ? JSON.parse(text) : {};
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) {
    throw new Error('the scenario must be a JSON object');
  }
  for (const key of Object.keys(raw)) {
    if (!KNOWN_KEYS.has(key)) throw new Error(`the scenario has an unknown key "${key}"`);
  }
  return {
    hello: { tokenMode: 'env', versions: [1], delayMs: 0, ...(raw.hello ?? {}) },
    crash: raw.crash ?? {},
    ignoreSigterm: raw.ignoreSigterm === true,
    exitOnInputEnd: raw.exitOnInputEnd !== false,
    methods: raw.methods ?? {},
    unknownMethods: raw.unknownMethods ?? 'method-not-found',
    cues: raw.cues ?? [],
    answers: raw.answers ?? {},
    cli: raw.cli ?? {},
    terminals: raw.terminals ?? null,
    control: raw.control ?? {},
    auth: raw.auth ?? {},
    quota: raw.quota ?? {},
    update: raw.update ?? {},
    workstations: raw.workstations ?? {},
    voice: raw.voice ?? {},
  };
}
