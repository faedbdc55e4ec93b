// The live quota: "quota:live-state" answers the snapshot published last, "quota:live-refresh" publishes
// the next one and broadcasts it as "quota:live-update". Snapshots come from fixtures/quota/snapshots.json
// (or the scenario's own list) and are taken in turn, starting over after the last. Their times are written
// relative to the moment of publication: "observedAt", "resetsAt" and "exhaustsAt" hold milliseconds from
// then (negative in the past), so every publication looks fresh.
//
// Scenario "quota": {"snapshots": [...], "intervalMs": null}: with `intervalMs` the next snapshot is also
// published on that period, the stream a local run shows.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serveChannel } from './ipc.mjs';

const DEFAULT_SNAPSHOTS = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'quota', 'snapshots.json');
const RELATIVE_TIMES = new Set(['observedAt', 'resetsAt', 'exhaustsAt']);

// A copy of the template with its relative times made absolute.
export function publish(template, now) {
  const absolute = (value) => {
    if (Array.isArray(value)) return value.map(absolute);
    if (value === null || typeof value !== 'object') return value;
    const out = {};
    for (const [key, inner] of Object.entries(value)) {
      out[key] = RELATIVE_TIMES.has(key) && typeof inner === 'number' ? now + inner : absolute(inner);
    }
    return out;
  };
  return { publishedAt: now, snapshot: absolute(template.snapshot), rates: absolute(template.rates ?? []),
    schedules: template.schedules ?? [] };
}

export function register(core) {
  const options = core.scenario.quota;
  const templates = options.snapshots ?? JSON.parse(readFileSync(DEFAULT_SNAPSHOTS, 'utf8'));
  let turn = 0;
  let current = null;
  let lastPublishedAt = 0;

  const next = () => {
    // Strictly later than the last one, so the page never takes a publication for a repeat.
    const now = Math.max(Date.now(), lastPublishedAt + 1);
    lastPublishedAt = now;
    current = publish(templates[turn % templates.length], now);
    turn += 1;
    return current;
  };
  const broadcast = () => {
    const snapshot = next();
    core.log.record({ event: 'quota-published', publishedAt: snapshot.publishedAt, turn });
    core.link?.call('ui.broadcast', { channel: 'quota:live-update', payload: snapshot });
  };

  serveChannel(core, 'quota:live-state', () => current ?? next());
  serveChannel(core, 'quota:live-refresh', () => {
    setImmediate(broadcast);
    return {};
  });

  if (typeof options.intervalMs === 'number' && options.intervalMs > 0) {
    core.readyHooks.push(() => {
      setInterval(broadcast, options.intervalMs).unref();
    });
  }
}
