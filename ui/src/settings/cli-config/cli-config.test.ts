import { describe, expect, it } from "vitest";
import { cliAdapter, type CliId } from "../../catalogue/cli-catalogue";
import { nextAllowedModels } from "../model-picker/listing";
import { AllowedModelsState, EnabledClisState, nextEnabledClis, OrchestratorModelState } from "./holders";
import { catalogueCell, effortCell, tableRowHeader } from "./table";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("enabled CLIs", () => {
  it.each([
    { name: "enabling keeps catalogue order", current: ["qwen", "claude"], cliId: "codex", enabled: true, next: ["claude", "codex", "qwen"] },
    { name: "enabling twice adds once", current: ["claude"], cliId: "claude", enabled: true, next: ["claude"] },
    { name: "disabling removes it", current: ["claude", "codex"], cliId: "claude", enabled: false, next: ["codex"] },
    { name: "ids outside the catalogue are dropped", current: ["claude", "gemini"], cliId: "kimi", enabled: true, next: ["claude", "kimi"] },
  ])("$name", ({ current, cliId, enabled, next }) => {
    expect(nextEnabledClis(current, cliId, enabled)).toEqual(next);
  });

  it("keeps the list the user set next to a failed save's message", async () => {
    const state = new EnabledClisState({
      getEnabledClis: async () => ["claude"],
      setEnabledClis: async () => {
        throw new Error("settings:set-enabled-clis: disk full");
      },
    });
    await state.load();
    await state.setCliEnabled("codex", true);
    expect(state.getSnapshot()).toEqual({
      enabledCliIds: ["claude", "codex"],
      isLoading: false,
      errorMessage: "settings:set-enabled-clis: disk full",
    });
  });
});

describe("allowed models", () => {
  it.each([
    { name: "a listed model joins in listing order", allowed: ["c"], listing: ["a", "b", "c"], id: "a", checked: true, next: ["a", "c"] },
    { name: "unlisted models follow, in their former order", allowed: ["x", "b", "w"], listing: ["a", "b"], id: "a", checked: true, next: ["a", "b", "x", "w"] },
    { name: "an unlisted model checked goes last", allowed: ["b"], listing: ["a", "b"], id: "z", checked: true, next: ["b", "z"] },
    { name: "unchecking the last one allows every model again", allowed: ["a"], listing: ["a", "b"], id: "a", checked: false, next: [] },
    { name: "unchecking a model the listing lost", allowed: ["gone", "a"], listing: ["a"], id: "gone", checked: false, next: ["a"] },
  ])("$name", ({ allowed, listing, id, checked, next }) => {
    expect(nextAllowedModels(allowed, listing, id, checked)).toEqual(next);
  });

  function fake() {
    const saves: Array<{ request: { cliId: string; models: string[] }; answer: ReturnType<typeof deferred<unknown>> }> = [];
    const state = new AllowedModelsState({
      getAllowedModels: async () => ({ claude: ["sonnet"] }),
      setAllowedModels: (request?: unknown) => {
        const answer = deferred<unknown>();
        saves.push({ request: request as { cliId: string; models: string[] }, answer });
        return answer.promise;
      },
    });
    return { state, saves };
  }

  it("shows the second save's answer when the first fails after the second was sent", async () => {
    const { state, saves } = fake();
    await state.load();
    const first = state.setAllowedModels("claude", ["sonnet", "opus"]);
    const second = state.setAllowedModels("claude", ["opus"]);
    expect(state.getSnapshot().allowedModelsByCliId).toEqual({ claude: ["opus"] });
    saves[0]!.answer.reject(new Error("settings:set-allowed-models: busy"));
    await first;
    expect(state.getSnapshot().allowedModelsByCliId).toEqual({ claude: ["opus"] });
    saves[1]!.answer.resolve({ claude: ["opus"], codex: [] });
    await second;
    expect(state.getSnapshot()).toEqual({
      allowedModelsByCliId: { claude: ["opus"], codex: [] },
      isLoading: false,
      errorMessage: "settings:set-allowed-models: busy",
    });
  });

  it("puts the last confirmed lists back when the latest save fails, even after an older answer", async () => {
    const { state, saves } = fake();
    await state.load();
    const first = state.setAllowedModels("claude", ["opus"]);
    const second = state.setAllowedModels("codex", ["gpt-5.5"]);
    saves[0]!.answer.resolve({ claude: ["opus"] });
    await first;
    expect(state.getSnapshot().allowedModelsByCliId).toEqual({ claude: ["opus"], codex: ["gpt-5.5"] });
    saves[1]!.answer.reject("refused");
    await second;
    expect(state.getSnapshot()).toMatchObject({
      allowedModelsByCliId: { claude: ["opus"] },
      errorMessage: "Falha ao salvar os modelos liberados.",
    });
  });
});

describe("orchestrator model", () => {
  it("pins a model, moves the pin to another CLI, and unpins it on the pinned one", async () => {
    const sent: unknown[] = [];
    const state = new OrchestratorModelState({
      getOrchestratorModel: async () => null,
      setOrchestratorModel: async (request?: unknown) => {
        sent.push(request);
        return (request as { preference: unknown }).preference;
      },
    });
    await state.load();
    await state.toggle("claude", "opus");
    await state.toggle("codex", "gpt-5.5");
    await state.toggle("codex", "gpt-5.5");
    expect(sent).toEqual([
      { preference: { cliId: "claude", model: "opus" } },
      { preference: { cliId: "codex", model: "gpt-5.5" } },
      { preference: null },
    ]);
    expect(state.getSnapshot().orchestratorModel).toBeNull();
  });
});

describe("model and effort table", () => {
  it.each<[CliId, string, string]>([
    ["claude", "claude-fable-5-1, claude-fable-5, claude-opus-5, sonnet, claude-haiku-4-5", "low, medium, high, xhigh, max"],
    ["kimi", "k3", "Não aceita effort na linha de comando"],
    ["grok", "Catálogo dinâmico: o próprio CLI lista os modelos", "none, minimal, low, medium, high, xhigh, max"],
    ["opencode", "Catálogo dinâmico: o próprio CLI lista os modelos", "Definido junto com o modelo, na configuração inline do CLI"],
    ["qwen", "qwen3.8-max", "Não aceita effort na linha de comando"],
  ])("%s: catalogue and effort cells", (id, catalogue, effort) => {
    const adapter = cliAdapter(id)!;
    expect([catalogueCell(adapter), effortCell(adapter)]).toEqual([catalogue, effort]);
  });

  it.each([
    [{ isUsableDefault: true, isEnabled: true }, "Claude Code (padrão)"],
    [{ isUsableDefault: false, isEnabled: false }, "Claude Code (desabilitado)"],
    [{ isUsableDefault: true, isEnabled: false }, "Claude Code (padrão) (desabilitado)"],
  ])("row header %j", (state, header) => {
    expect(tableRowHeader(cliAdapter("claude")!, state)).toBe(header);
  });
});
