import { describe, expect, it } from "vitest";
import type { MediaModel } from "./model";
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
    [{ save: { state: "answered" as const, answer: { succeeded: true, detail: "", key } } }, { level: "ok", text: "Chave validada e guardada no Keychain." }],
    [{ save: { state: "answered" as const, answer: { succeeded: false, detail: "Chave recusada pelo OpenRouter.", key } } }, { level: "error", text: "Chave recusada pelo OpenRouter." }],
    [{ test: { state: "answered" as const, answer: { succeeded: true, detail: "", key } } }, { level: "ok", text: "A chave continua válida." }],
    [{ remove: { state: "answered" as const, answer: key } }, { level: "ok", text: "Chave removida do Keychain. Vídeo volta a ficar bloqueado." }],
    [{ remove: { state: "failed" as const, message: "keychain locked" } }, { level: "error", text: "keychain locked" }],
    [{ save: { state: "running" as const } }, null],
  ])("%j", (runs, feedback) => {
    expect(keyFeedback(runs)).toEqual(feedback);
  });
});
