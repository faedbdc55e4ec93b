import { describe, expect, it } from "vitest";
import {
  configurationCount,
  creationProfileId,
  customProfileModelsSchema,
  profileDescription,
  selectorDescription,
  type CustomProfileModels,
  type ProfileId,
} from "./profiles";
import { CustomProfileModelsState, DevelopmentProfileState, type CustomProfileModelsOps } from "./profile-state";
import { deferred } from "../state/testing";


describe("profile vocabulary", () => {
  it("describes Eficiência with its threshold as a whole percentage", () => {
    expect(profileDescription("efficiency")).toContain("a até 35% da distância");
  });

  it("lists every profile in the selector's tooltip after its introduction", () => {
    expect(selectorDescription()).toBe(
      "Vale só para esta workstation e decide como o app lê o leaderboard ao abrir um subagente. O padrão de novas workstations fica em Settings › Model leaderboard. " +
        "The Best: Usa o modelo mais bem colocado de cada categoria, sem olhar o preço. " +
        `Eficiência: ${profileDescription("efficiency")} ` +
        "Custom: Modelos pré-selecionados pelo usuário.",
    );
  });

  it.each<{ name: string; picked: ProfileId | null; profileId: ProfileId; isLoading: boolean; expected: ProfileId | undefined }>([
    { name: "the user's pick wins, even while loading", picked: "custom", profileId: "best", isLoading: true, expected: "custom" },
    { name: "without a pick, the read default", picked: null, profileId: "efficiency", isLoading: false, expected: "efficiency" },
    { name: "without a pick while the default loads, nothing", picked: null, profileId: "best", isLoading: true, expected: undefined },
  ])("creation request: $name", ({ picked, profileId, isLoading, expected }) => {
    expect(creationProfileId(picked, { profileId, isLoading })).toBe(expected);
  });
});

describe("Custom selection answers", () => {
  it.each<{ name: string; answer: unknown; valid: boolean }>([
    { name: "an empty object", answer: {}, valid: true },
    { name: "configurations of two CLIs", answer: { claude: [{ model: "sonnet", effort: "high" }], kimi: [{ model: "k2", effort: null }] }, valid: true },
    { name: "a key that is not a catalogue CLI", answer: { claude: [], gemini: [] }, valid: false },
    { name: "a configuration without its effort key", answer: { claude: [{ model: "sonnet" }] }, valid: false },
    { name: "an empty model", answer: { codex: [{ model: "", effort: null }] }, valid: false },
    { name: "an empty effort", answer: { codex: [{ model: "gpt-5.5", effort: "" }] }, valid: false },
    { name: "a list", answer: [], valid: false },
  ])("$name is valid: $valid", ({ answer, valid }) => {
    expect(customProfileModelsSchema.safeParse(answer).success).toBe(valid);
  });

  it("drops extra keys of a configuration and counts configurations over every CLI", () => {
    const parsed = customProfileModelsSchema.parse({
      claude: [{ model: "sonnet", effort: "high", price: 3 }, { model: "sonnet", effort: "low" }],
      codex: [{ model: "gpt-5.5", effort: null }],
    });
    expect(parsed.claude?.[0]).toEqual({ model: "sonnet", effort: "high" });
    expect(configurationCount(parsed)).toBe(3);
    expect(configurationCount({})).toBe(0);
  });
});

describe("development profile holder", () => {
  it("adopts a valid answer and refuses an unknown profile, keeping what it showed", async () => {
    let answer: unknown = "efficiency";
    const state = new DevelopmentProfileState({ read: async () => answer, write: async () => answer });
    expect(state.getSnapshot()).toEqual({ profileId: "best", isLoading: true, errorMessage: null });
    await state.load();
    expect(state.getSnapshot()).toEqual({ profileId: "efficiency", isLoading: false, errorMessage: null });
    answer = "fast";
    await state.load();
    expect(state.getSnapshot()).toMatchObject({
      profileId: "efficiency",
      errorMessage: "O app respondeu com um perfil de desenvolvimento que não reconhece; a tela mostra o perfil padrão até isso ser corrigido.",
    });
  });

  it("shows a choice at once and keeps it on screen when the write fails", async () => {
    const write = deferred<unknown>();
    const state = new DevelopmentProfileState({ read: async () => "best", write: () => write.promise });
    await state.load();
    const choosing = state.choose("custom");
    expect(state.getSnapshot().profileId).toBe("custom");
    write.reject("refused");
    await choosing;
    expect(state.getSnapshot()).toMatchObject({ profileId: "custom", errorMessage: "Falha ao salvar o perfil de desenvolvimento." });
  });

  it("shows a failed load's message, else its own text", async () => {
    const failing = new DevelopmentProfileState({ read: async () => Promise.reject(new Error("development-profile:read: gone")), write: async () => "best" });
    await failing.load();
    expect(failing.getSnapshot()).toMatchObject({ isLoading: false, errorMessage: "development-profile:read: gone" });
    const silent = new DevelopmentProfileState({ read: async () => Promise.reject(42), write: async () => "best" });
    await silent.load();
    expect(silent.getSnapshot().errorMessage).toBe("Falha ao carregar o perfil de desenvolvimento.");
  });
});

describe("Custom selection holder", () => {
  function fake(read: unknown) {
    const writes: Array<{ request: { cliId: string }; answer: ReturnType<typeof deferred<unknown>> }> = [];
    const ops: CustomProfileModelsOps = {
      readCustomProfileModels: async () => read,
      writeCustomProfileModels: (request) => {
        const answer = deferred<unknown>();
        writes.push({ request, answer });
        return answer.promise;
      },
    };
    return { ops, writes };
  }

  it("refuses a whole invalid selection on first load and shows it empty", async () => {
    const { ops } = fake({ claude: [{ model: "sonnet" }] });
    const state = new CustomProfileModelsState(ops);
    await state.load();
    expect(state.getSnapshot()).toEqual({
      selectedModelsByCliId: {},
      isLoading: false,
      errorMessage: "O app respondeu com uma seleção de modelos que não reconhece; a tela mostra a seleção vazia até isso ser corrigido.",
    });
  });

  it("lets only the latest write's answer or rollback change what is shown", async () => {
    const confirmed: CustomProfileModels = { claude: [{ model: "sonnet", effort: "high" }] };
    const { ops, writes } = fake(confirmed);
    const state = new CustomProfileModelsState(ops);
    await state.load();
    const first = state.setConfigurations("codex", [{ model: "gpt-5.5", effort: "low" }]);
    const second = state.setConfigurations("codex", [{ model: "gpt-5.5", effort: "high" }]);
    expect(state.getSnapshot().selectedModelsByCliId.codex).toEqual([{ model: "gpt-5.5", effort: "high" }]);
    const secondAnswer = { ...confirmed, codex: [{ model: "gpt-5.5", effort: "high" }] };
    writes[1]!.answer.resolve(secondAnswer);
    await second;
    writes[0]!.answer.reject(new Error("custom-profile-models:write: busy"));
    await first;
    expect(state.getSnapshot()).toEqual({ selectedModelsByCliId: secondAnswer, isLoading: false, errorMessage: "custom-profile-models:write: busy" });

    // A lone failing write puts back the last confirmed selection.
    const third = state.setConfigurations("claude", []);
    writes[2]!.answer.reject("no");
    await third;
    expect(state.getSnapshot().selectedModelsByCliId).toEqual(secondAnswer);
    expect(state.getSnapshot().errorMessage).toBe("Falha ao salvar os modelos do perfil Custom.");
  });

  it("sends a copy of the configurations with exactly the two keys", async () => {
    const { ops, writes } = fake({});
    const state = new CustomProfileModelsState(ops);
    await state.load();
    const list = [{ model: "k2", effort: null, extra: true }];
    void state.setConfigurations("kimi", list);
    expect(writes[0]!.request).toEqual({ cliId: "kimi", models: [{ model: "k2", effort: null }] });
  });
});
