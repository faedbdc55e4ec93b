import { describe, expect, it } from "vitest";
import { BridgeCommandError } from "../bridge/errors";
import { CLI_IDS } from "../catalogue/cli-catalogue";
import { cliAvailabilityDiagnosis, type DiagnosisInput } from "./diagnosis";
import type { CliValidation } from "./records";
import { CliValidationState, type CliValidationOps } from "./validation-state";
import { deferred } from "../state/testing";

const validation = (cliId: string, installed: boolean, usable: boolean, failed?: { id: string; detail: string; action: string | null }): CliValidation => ({
  cliId,
  usable,
  steps: failed === undefined ? [{ id: "binary", state: "passed", detail: "ok", action: null }] : [{ ...failed, state: "failed" }],
  status: { id: cliId, installed, version: installed ? "1.0.0" : null },
});

function input(validations: CliValidation[], defaultCliId: string | null, extra: Partial<DiagnosisInput> = {}): DiagnosisInput {
  return {
    detectionState: "ready",
    statuses: validations.map((v) => v.status),
    validations,
    defaultCliId,
    detectionErrorMessage: null,
    ...extra,
  };
}

describe("CLI availability diagnosis", () => {
  const claudeOk = validation("claude", true, true);
  const cases: Array<{ name: string; input: DiagnosisInput; headline: string | null; detail?: string; folders?: boolean; action?: boolean }> = [
    { name: "nothing while idle", input: input([], null, { detectionState: "idle" }), headline: null },
    { name: "nothing while loading, even with an error", input: input([], null, { detectionState: "loading", detectionErrorMessage: "x" }), headline: null },
    {
      name: "a detection error wins over everything",
      input: input([], null, { detectionState: "error", detectionErrorMessage: "cli:validate: core gone" }),
      headline: "Não foi possível verificar os CLIs instalados.",
      detail: "cli:validate: core gone",
      folders: false,
      action: false,
    },
    {
      name: "nothing installed, even with a default set",
      input: input([validation("claude", false, false)], "claude"),
      headline: "Nenhum CLI de IA foi encontrado nesta máquina.",
      detail:
        "É preciso ter pelo menos 1 CLI instalado para criar uma workstation. Procuramos pelos binários claude, codex, kimi, kimi-cli, grok, grok-cli, opencode, cursor-agent, agy, qwen nos diretórios listados abaixo. " +
        'Instale um deles, ou ajuste o PATH do seu shell, e use "Verificar novamente".',
      folders: true,
      action: false,
    },
    {
      name: "a default whose binary step failed shows the folders",
      input: input([claudeOk, validation("codex", true, false, { id: "binary", detail: "codex não roda.", action: "Reinstale." })], "codex"),
      headline: "Codex não está validado para uso.",
      detail: "codex não roda. Reinstale.",
      folders: true,
      action: true,
    },
    {
      name: "a default whose authentication failed without an action",
      input: input([claudeOk, validation("codex", true, false, { id: "authentication", detail: "Faça login.", action: null })], "codex"),
      headline: "Codex não está validado para uso.",
      detail: "Faça login.",
      folders: false,
      action: true,
    },
    {
      name: "an unusable default without a failed step has an empty detail",
      input: input([claudeOk, { ...validation("codex", true, false), steps: [{ id: "models", state: "blocked", detail: "", action: null }] }], "codex"),
      headline: "Codex não está validado para uso.",
      detail: "",
      folders: false,
      action: true,
    },
    {
      name: "a usable default whose program went missing",
      input: input([claudeOk, validation("kimi", false, true)], "kimi"),
      headline: "O binário do CLI padrão (Kimi) não foi encontrado.",
      folders: true,
      action: true,
    },
    {
      name: "no default chosen",
      input: input([claudeOk], null),
      headline: "Nenhum CLI padrão foi escolhido ainda.",
      detail: "O CLI padrão é o que abre o orquestrador de cada workstation. Escolha um entre os instalados para criar a primeira.",
      folders: false,
      action: true,
    },
    { name: "a usable, installed default", input: input([claudeOk], "claude"), headline: null },
    { name: "a default the core did not validate", input: input([claudeOk], "grok"), headline: null },
  ];

  it.each(cases)("$name", ({ input: given, headline, detail, folders, action }) => {
    const diagnosis = cliAvailabilityDiagnosis(given);
    if (headline === null) {
      expect(diagnosis).toBeNull();
      return;
    }
    expect(diagnosis?.headline).toBe(headline);
    if (detail !== undefined) expect(diagnosis?.detail).toBe(detail);
    if (folders !== undefined) expect(diagnosis?.showsSearchedDirectories).toBe(folders);
    if (action !== undefined) expect(diagnosis?.showsCliConfigAction).toBe(action);
  });

  it("names the missing default's own programs", () => {
    expect(cliAvailabilityDiagnosis(input([validation("claude", true, true), validation("cursor", false, true)], "cursor"))?.detail).toBe(
      'Procuramos por cursor-agent nos diretórios listados abaixo. Escolha outro CLI padrão em Settings › CLI config, ou ajuste o PATH do seu shell, e use "Verificar novamente".',
    );
  });
});


const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function fakeOps(overrides: Partial<CliValidationOps> = {}) {
  const calls: string[] = [];
  const ops: CliValidationOps = {
    getEnvironmentDiagnostics: async (request) => {
      calls.push(`diagnostics ${request.refresh}`);
      return { pathSource: "login-shell", searchedDirectories: ["/usr/bin"] };
    },
    validateClis: async () => {
      calls.push("validate");
      return [validation("claude", true, true)];
    },
    revalidateCli: async ({ cliId }) => {
      calls.push(`revalidate ${cliId}`);
      return validation(cliId, cliId === "claude", cliId === "claude");
    },
    getDefaultCli: async () => {
      calls.push("default");
      return "claude";
    },
    setDefaultCli: async (cliId) => {
      calls.push(`set ${cliId}`);
    },
    ...overrides,
  };
  return { ops, calls };
}

describe("CLI validation state", () => {
  it("runs one full detection on start: diagnostics first, then the validations and the default", async () => {
    const diagnostics = deferred<unknown>();
    const { ops, calls } = fakeOps({
      getEnvironmentDiagnostics: (request) => {
        calls.push(`diagnostics ${request.refresh}`);
        return diagnostics.promise;
      },
    });
    const state = new CliValidationState(ops);
    expect(state.getSnapshot().detectionState).toBe("idle");
    state.start();
    expect(state.getSnapshot().detectionState).toBe("loading");
    expect([...state.getSnapshot().validatingCliIds]).toEqual([...CLI_IDS]);
    await settle();
    expect(calls).toEqual(["diagnostics false"]);
    diagnostics.resolve({ pathSource: "fallback", searchedDirectories: [] });
    await settle();
    expect(calls).toEqual(["diagnostics false", "validate", "default"]);
    const done = state.getSnapshot();
    expect(done).toMatchObject({ detectionState: "ready", defaultCliId: "claude", errorMessage: null });
    expect(done.environmentDiagnostics).toEqual({ pathSource: "fallback", searchedDirectories: [] });
    expect(done.statuses).toEqual([{ id: "claude", installed: true, version: "1.0.0" }]);
    expect(done.validatingCliIds.size).toBe(0);
  });

  it("re-checks with fresh diagnostics and the eight CLIs revalidated at once, kept in catalogue order", async () => {
    const { ops, calls } = fakeOps();
    const state = new CliValidationState(ops);
    await state.refresh();
    expect(calls[0]).toBe("diagnostics true");
    expect(calls.filter((c) => c.startsWith("revalidate"))).toEqual(CLI_IDS.map((id) => `revalidate ${id}`));
    expect(state.getSnapshot().validations.map((v) => v.cliId)).toEqual([...CLI_IDS]);
  });

  it("keeps the earlier results on a failed run and shows the failure's message, or its own text", async () => {
    let fail: unknown = null;
    const { ops } = fakeOps({
      validateClis: async () => {
        if (fail !== null) throw fail;
        return [validation("claude", true, true)];
      },
    });
    const state = new CliValidationState(ops);
    await state.runFull(false);
    fail = new BridgeCommandError({ command: "cli_validate", code: null, detail: "cli:validate: boom", failure: null });
    await state.runFull(false);
    expect(state.getSnapshot()).toMatchObject({ detectionState: "error", errorMessage: "cli:validate: boom", defaultCliId: "claude" });
    expect(state.getSnapshot().validations).toHaveLength(1);
    fail = "not an error object";
    await state.runFull(false);
    expect(state.getSnapshot().errorMessage).toBe("Falha ao validar os CLIs configurados.");
  });

  it("takes an answer of the wrong shape as a failure with its own text", async () => {
    const { ops } = fakeOps({ validateClis: async () => [{ cliId: "claude" }] });
    const state = new CliValidationState(ops);
    await state.runFull(false);
    expect(state.getSnapshot()).toMatchObject({ detectionState: "error", errorMessage: "Falha ao validar os CLIs configurados." });
  });

  it("never shows a failure of the diagnostics", async () => {
    const { ops } = fakeOps({ getEnvironmentDiagnostics: async () => Promise.reject(new Error("no PATH")) });
    const state = new CliValidationState(ops);
    await state.runFull(false);
    expect(state.getSnapshot()).toMatchObject({ detectionState: "ready", errorMessage: null, environmentDiagnostics: null });
  });

  it("drops a second full run and refuses single revalidations while one runs", async () => {
    const validations = deferred<unknown>();
    const { ops, calls } = fakeOps({
      validateClis: () => {
        calls.push("validate");
        return validations.promise;
      },
    });
    const state = new CliValidationState(ops);
    const first = state.runFull(false);
    await state.runFull(true);
    await state.revalidate("codex");
    validations.resolve([validation("claude", true, true)]);
    await first;
    expect(calls).toEqual(["diagnostics false", "validate", "default"]);
  });

  it("revalidates one CLI in place or appends it, keeping earlier diagnostics when they fail", async () => {
    let diagnosticsFail = false;
    const { ops } = fakeOps({
      validateClis: async () => [validation("claude", true, false), validation("codex", true, true)],
      getEnvironmentDiagnostics: async () => {
        if (diagnosticsFail) throw new Error("gone");
        return { pathSource: "login-shell", searchedDirectories: ["/bin"] };
      },
    });
    const state = new CliValidationState(ops);
    await state.runFull(false);
    diagnosticsFail = true;
    await state.revalidate("claude");
    await state.revalidate("kimi");
    const snapshot = state.getSnapshot();
    expect(snapshot.validations.map((v) => [v.cliId, v.usable])).toEqual([
      ["claude", true],
      ["codex", true],
      ["kimi", false],
    ]);
    expect(snapshot.environmentDiagnostics?.searchedDirectories).toEqual(["/bin"]);
  });

  it("refuses a revalidation of a CLI already being validated, and lets different CLIs overlap", async () => {
    const pending = new Map<string, ReturnType<typeof deferred<unknown>>>();
    const { ops, calls } = fakeOps({
      revalidateCli: ({ cliId }) => {
        calls.push(`revalidate ${cliId}`);
        const d = deferred<unknown>();
        pending.set(cliId, d);
        return d.promise;
      },
    });
    const state = new CliValidationState(ops);
    const claude = state.revalidate("claude");
    const codex = state.revalidate("codex");
    await settle();
    await state.revalidate("claude");
    expect([...state.getSnapshot().validatingCliIds].sort()).toEqual(["claude", "codex"]);
    pending.get("codex")?.reject(new Error("codex: timeout"));
    pending.get("claude")?.resolve(validation("claude", true, true));
    await Promise.all([claude, codex]);
    expect(calls.filter((c) => c.startsWith("revalidate"))).toEqual(["revalidate claude", "revalidate codex"]);
    // A failed single revalidation leaves the detection state as it was.
    expect(state.getSnapshot()).toMatchObject({ errorMessage: "codex: timeout", detectionState: "ready" });
    expect(state.getSnapshot().validatingCliIds.size).toBe(0);
  });

  it("changes the default only after the save succeeded", async () => {
    let fail = true;
    const { ops } = fakeOps({
      setDefaultCli: async () => {
        if (fail) throw "refused";
      },
    });
    const state = new CliValidationState(ops);
    await state.runFull(false);
    await state.selectDefault("codex");
    expect(state.getSnapshot()).toMatchObject({ defaultCliId: "claude", errorMessage: "Falha ao salvar o CLI padrão." });
    fail = false;
    await state.selectDefault("codex");
    expect(state.getSnapshot().defaultCliId).toBe("codex");
  });

  it("ignores answers that arrive after its screen has gone", async () => {
    const validations = deferred<unknown>();
    const { ops } = fakeOps({ validateClis: () => validations.promise });
    const state = new CliValidationState(ops);
    const run = state.runFull(false);
    await settle();
    state.dispose();
    validations.resolve([validation("claude", true, true)]);
    await run;
    expect(state.getSnapshot().detectionState).toBe("loading");
  });
});
