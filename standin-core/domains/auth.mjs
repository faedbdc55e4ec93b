// "auth." methods: deep-link sign-in completion and the session check that opens the gate.

export function register(core) {
  const answers = core.scenario.answers;
  core.methods.set('auth.completeLogin', async () => answers['auth.completeLogin'] ?? null);
  core.methods.set('auth.restore', async () => answers['auth.restore'] ?? { state: 'entitled' });
}
