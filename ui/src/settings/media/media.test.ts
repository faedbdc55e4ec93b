import { describe, expect, it } from "vitest";
import { deferred } from "../../state/testing";
import { SelectionSaves } from "./selection-saves";
import type { MediaModel, MediaSelection } from "./model";
import { isKeyValid } from "./model";
import { imageReadiness, modelSlug, moveSelection, searchCatalogue, selectedModels, toggleSelection, videoReadiness } from "./rules";
import { keyFeedback } from "./OpenRouterKeyForm";

describe("readiness", () => {
  it.each([
    {
      name: "nothing set up",
      args: [[], false, 0] as const,
      card: { level: "action", headline: "Imagem bloqueada", detail: "Nenhuma ferramenta local autenticada e nenhum modelo de imagem do OpenRouter marcado." },
    },
    {
      name: "a valid key without a model is still blocked",
      args: [[], true, 0] as const,
      card: { level: "action", headline: "Imagem bloqueada" },
    },
    {
      name: "only the API",
      args: [[], true, 1] as const,
      card: {
        level: "ready",
        headline: "Imagem pelo OpenRouter",
        detail: "Nenhuma ferramenta local autenticada, então a imagem sai direto pela API, com 1 modelo(s) marcado(s).",
        action: null,
      },
    },
    {
      name: "tools with the API behind them",
      args: [["Grok Imagine", "Codex Image"], true, 2] as const,
      card: { level: "ready", detail: "Tenta Grok Imagine → Codex Image nessa ordem e, se todas falharem, cai para o OpenRouter.", action: null },
    },
    {
      name: "tools with nowhere to fall",
      args: [["Codex Image"], false, 3] as const,
      card: {
        level: "ready",
        headline: "Imagem pronta",
        detail: "Tenta Codex Image nessa ordem. Sem modelo de imagem do OpenRouter marcado, não há para onde cair se todas falharem.",
        action: "Marque um modelo de imagem do OpenRouter para ter para onde cair se todas as ferramentas locais falharem.",
      },
    },
  ])("image: $name", ({ args, card }) => {
    const [tools, keyValid, models] = args;
    expect(imageReadiness(tools, keyValid, models)).toMatchObject(card);
  });

  it.each([
    [false, 2, "action", "Vídeo não tem ferramenta local: sai sempre por API. Sem a chave do OpenRouter, o app não gera vídeo nenhum."],
    [true, 0, "action", "Vídeo não tem ferramenta local: sai sempre por API. A chave está válida, mas nenhum modelo de vídeo está marcado."],
    [true, 2, "ready", "Vídeo não tem ferramenta local: sai sempre por API. 2 modelo(s) marcado(s), tentados na ordem escolhida."],
  ])("video with a valid key %s and %i models", (keyValid, count, level, detail) => {
    expect(videoReadiness(keyValid, count)).toMatchObject({ level, detail });
  });

  it.each([
    [{ hasStoredKey: true, validatedAt: "2026-01-01T00:00:00Z", canGenerate: true }, true],
    [{ hasStoredKey: true, validatedAt: "2026-01-01T00:00:00Z", canGenerate: false }, false],
    [{ hasStoredKey: true, validatedAt: null, canGenerate: true }, false],
    [{ hasStoredKey: false, validatedAt: "2026-01-01T00:00:00Z", canGenerate: true }, false],
  ])("key %j counts as valid: %s", (key, valid) => {
    expect(isKeyValid({ label: null, creditRemaining: null, creditLimit: null, isFreeTier: null, ...key })).toBe(valid);
  });
});

const model = (id: string, name: string, provider: string, description = ""): MediaModel => ({
  id,
  name,
  provider,
  description,
  kind: "image",
  priceText: null,
});

describe("catalogue and selection", () => {
  const catalogue = [
    model("z/ilustra", "Ilustração", "Zeta"),
    model("a/beta", "Beta", "Ágil", "Gera pôsteres"),
    model("a/alfa", "alfa", "Ágil"),
  ];

  it("groups by provider and sorts groups and models for Portuguese readers", () => {
    expect(searchCatalogue(catalogue, "").map((g) => [g.provider, g.models.map((m) => m.name)])).toEqual([
      ["Ágil", ["alfa", "Beta"]],
      ["Zeta", ["Ilustração"]],
    ]);
  });

  it.each([
    ["ilustracao", ["Ilustração"]],
    ["AGIL", ["alfa", "Beta"]],
    ["pôster", ["Beta"]],
    ["  z/  ", ["Ilustração"]],
    ["nada", []],
  ])("search %j matches %j, accents or not", (search, names) => {
    expect(searchCatalogue(catalogue, search).flatMap((g) => g.models.map((m) => m.name))).toEqual(names);
  });

  it("ticks at the end, unticks, and swaps neighbours only inside the list", () => {
    const selection = { image: ["a", "b"], video: [] };
    expect(toggleSelection(selection, "image", "c", true).image).toEqual(["a", "b", "c"]);
    expect(toggleSelection(selection, "image", "a", false).image).toEqual(["b"]);
    expect(moveSelection(selection, "image", "b", -1).image).toEqual(["b", "a"]);
    expect(moveSelection(selection, "image", "a", -1)).toBe(selection);
    expect(moveSelection(selection, "image", "b", 1)).toBe(selection);
    expect(moveSelection(selection, "image", "x", 1)).toBe(selection);
  });

  it("shows the selection in its order and skips ids the catalogue lost", () => {
    expect(selectedModels(catalogue, ["a/beta", "gone", "z/ilustra"]).map((m) => m.id)).toEqual(["a/beta", "z/ilustra"]);
  });

  it.each([
    ["google/gemini-3.6-flash-image", "google-gemini-3-6-flash-image"],
    ["Black Forest Labs/FLUX.2 Pro", "Black-Forest-Labs-FLUX-2-Pro"],
  ])("row id of %s", (id, slug) => {
    expect(modelSlug(id)).toBe(slug);
  });
});

describe("key feedback", () => {
  const key = { hasStoredKey: true, validatedAt: null, canGenerate: false, label: null, creditRemaining: null, creditLimit: null, isFreeTier: null };
  it.each([
    [{ save: { state: "answered" as const, answer: { succeeded: true, detail: "", key } } }, { level: "ok", text: "Chave validada e guardada no chaveiro do sistema." }],
    [{ save: { state: "answered" as const, answer: { succeeded: false, detail: "Chave recusada pelo OpenRouter.", key } } }, { level: "error", text: "Chave recusada pelo OpenRouter." }],
    [{ test: { state: "answered" as const, answer: { succeeded: true, detail: "", key } } }, { level: "ok", text: "A chave continua válida." }],
    [{ remove: { state: "answered" as const, answer: key } }, { level: "ok", text: "Chave removida do chaveiro do sistema. Vídeo volta a ficar bloqueado." }],
    [{ remove: { state: "failed" as const, message: "keychain locked" } }, { level: "error", text: "keychain locked" }],
    [{ save: { state: "running" as const } }, null],
  ])("%j", (runs, feedback) => {
    expect(keyFeedback(runs)).toEqual(feedback);
  });
});

describe("overlapping selection saves", () => {
  const start: MediaSelection = { image: ["m-0"], video: [] };
  const withA: MediaSelection = { image: ["m-0", "a"], video: [] };
  const withAB: MediaSelection = { image: ["m-0", "a", "b"], video: [] };
  type Outcome = { value: MediaSelection } | { error: unknown };

  /** Ticks A, then B, then settles the two saves in the given order; answers what the screen shows. */
  async function run(order: Array<[index: 0 | 1, Outcome]>) {
    let shown = start;
    let error: string | null = null;
    const sent: Array<ReturnType<typeof deferred<MediaSelection>>> = [];
    const saves = new SelectionSaves({
      shown: () => shown,
      show: (selection) => (shown = selection),
      send: () => {
        const answer = deferred<MediaSelection>();
        sent.push(answer);
        return answer.promise;
      },
      report: (message) => (error = message),
    });
    const running = [saves.save(withA), saves.save(withAB)];
    expect(shown).toEqual(withAB);
    for (const [index, outcome] of order) {
      if ("value" in outcome) sent[index]!.resolve(outcome.value);
      else sent[index]!.reject(outcome.error);
      await running[index];
    }
    return { shown, error };
  }

  const restored = "Não foi possível salvar a marcação de modelos. A marcação voltou ao que estava salvo. Tente marcar de novo.";
  it.each([
    { name: "the older save fails after the latest succeeded", order: [[1, { value: withAB }], [0, { error: null }]], shown: withAB, error: null },
    { name: "the older save fails before the latest succeeds", order: [[0, { error: null }], [1, { value: withAB }]], shown: withAB, error: null },
    { name: "the older save's answer comes after the latest's", order: [[1, { value: withAB }], [0, { value: withA }]], shown: withAB, error: null },
    { name: "the latest fails after the older succeeded: the older's answer is what is saved", order: [[0, { value: withA }], [1, { error: null }]], shown: withA, error: restored },
    { name: "both fail: the selection read before", order: [[0, { error: null }], [1, { error: null }]], shown: start, error: restored },
  ] as Array<{ name: string; order: Array<[0 | 1, Outcome]>; shown: MediaSelection; error: string | null }>)("$name", async ({ order, shown, error }) => {
    expect(await run(order)).toEqual({ shown, error });
  });
});
