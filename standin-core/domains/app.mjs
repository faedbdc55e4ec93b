// "app." methods: the boot exchange, the smoke report and the teardown request.

export function register(core) {
  const answers = core.scenario.answers;

  core.methods.set('app.boot', async () => answers['app.boot'] ?? { booted: true });

  core.methods.set('app.smoke', async (params) => answers['app.smoke'] ?? {
    resourcesAvailable: true,
    resourcesFailure: null,
    manualPublished: true,
    cliStatuses: [{ id: 'claude', installed: true, binaryPath: '/usr/local/bin/claude' }],
    defaultCliId: 'claude',
    cliFailure: null,
    scope: params?.scope ?? null,
  });

  // The real core tears its side down here; the stand-in only records the trigger.
  core.methods.set('app.shutdown', async (params) => {
    core.log.record({ event: 'shutdown-requested', trigger: params?.trigger ?? null });
    return answers['app.shutdown'] ?? null;
  });
}
