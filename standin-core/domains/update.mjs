// The application update: "app-update:status" and "app-update:check" answer the update status,
// "app-update:open-download" the download answer (the stand-in opens no browser), and "app-update:announce"
// asks the shell to show the desktop notification ("notification.announceUpdate") and answers that it was
// announced.
//
// Scenario "update": {"status": "available" | "required-now" | null, "publishAfterMs": null}. The status is
// the fixture of that name in fixtures/update/ (its installed version set to the one "app.boot" carried);
// without one it is the up-to-date status of fixtures/ipc/app_update_status.json. With `publishAfterMs` the status is published as
// "app-update:changed" that long after the boot, as when the core's own check finds a new version.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serveChannel } from './ipc.mjs';

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures');

function fixture(file) {
  return JSON.parse(readFileSync(join(FIXTURES, file), 'utf8'));
}

export function register(core) {
  const options = core.scenario.update;
  // The version "app.boot" carried; until then the fixture's own.
  let installedVersion = null;
  let published = options.publishAfterMs == null;

  const status = () => {
    const base = published && options.status
      ? fixture(join('update', `${options.status}.json`))
      : fixture(join('ipc', 'app_update_status.json'));
    return installedVersion === null ? base : { ...base, installedVersion };
  };

  serveChannel(core, 'app-update:status', status);
  serveChannel(core, 'app-update:check', status);
  serveChannel(core, 'app-update:open-download', () => ({
    browserOpened: false,
    downloadUrl: status().downloadUrl ?? 'https://downloads.oxlen.example/',
  }));
  serveChannel(core, 'app-update:announce', async ([request]) => {
    const version = String(request?.version ?? '');
    const answer = await core.link?.call('notification.announceUpdate', {
      version,
      title: 'Oxlen ' + version + ' disponível',
      body: 'Abra o Oxlen para ver o que mudou e baixar a nova versão.',
    });
    return { announced: answer?.ok === true };
  });

  core.answeredHooks.push((method, params, link) => {
    if (method !== 'app.boot') return;
    if (typeof params?.version === 'string') installedVersion = params.version;
    if (!published) {
      setTimeout(() => {
        published = true;
        link.call('ui.broadcast', { channel: 'app-update:changed', payload: status() });
      }, options.publishAfterMs);
    }
  });
}
