import { describe, expect, it } from "vitest";
import {
  acceptsModelAndEffort,
  allProgramNames,
  CLI_CATALOGUE,
  CLI_IDS,
  effortsOfModel,
  modelValueFor,
  programNamesOf,
} from "./cli-catalogue";
import { imageToolHasModel, imageToolRows, IMAGE_TOOLS } from "./image-tools";
import {
  describePanelModel,
  effortSuffixesOf,
  modelFullName,
  modelShortLabel,
  vendorOfModel,
  type PanelModelInput,
} from "./model-identity";

describe("CLI catalogue", () => {
  it("keeps the catalogue order and the program names", () => {
    expect(CLI_CATALOGUE.map((a) => a.id)).toEqual([...CLI_IDS]);
    expect(allProgramNames()).toBe("claude, codex, kimi, kimi-cli, grok, grok-cli, opencode, cursor-agent, agy, qwen");
    expect(programNamesOf("kimi")).toBe("kimi, kimi-cli");
  });

  const acceptance: Array<[string, string | null, string | null, boolean]> = [
    ["cursor", "gpt-5.2", "medium", true],
    ["cursor", "gpt-5.2", "max", false],
    ["cursor", "unknown-model", "low", false],
    ["cursor", null, "low", false],
    ["cursor", "anything-at-all", null, true],
    ["claude", "gpt-5.5", null, false],
    ["claude", "opus", "max", true],
    ["claude", "opus", "ultra", false],
    ["codex", "some-future-model", null, true],
    ["codex", "gpt-5.5", "ultra", true],
    ["kimi", "k3", "high", false],
    ["kimi", null, "low", false],
    ["opencode", null, "high", false],
    ["opencode", "provider/model", "high", true],
    ["grok", null, "minimal", true],
    ["grok", "grok 4", null, false],
    ["codex", "gpt 5", null, false],
    ["codex", "-gpt", null, false],
    ["qwen", "qwen3.8-max", null, true],
    ["antigravity", "gemini-3.6-flash-high", "high", false],
    ["nope", null, null, false],
  ];
  it.each(acceptance)("%s accepts model %s with effort %s: %s", (cli, model, effort, expected) => {
    expect(acceptsModelAndEffort(cli, model, effort)).toBe(expected);
  });

  const efforts: Array<[string, string | null, string[]]> = [
    ["cursor", "gpt-5.5", ["none", "low", "medium", "high", "extra-high"]],
    ["cursor", "not-in-template", []],
    ["claude", "opus", ["low", "medium", "high", "xhigh", "max"]],
    ["opencode", "x", []],
    ["kimi", "k3", []],
    ["antigravity", "gemini-3.6-flash-high", []],
  ];
  it.each(efforts)("%s offers for %s the efforts %j", (cli, model, expected) => {
    expect(effortsOfModel(cli, model)).toEqual(expected);
  });

  const values: Array<[string, string, string]> = [
    ["gpt-5.2", "medium", "gpt-5.2"],
    ["gpt-5.2", "high", "gpt-5.2-high"],
    ["grok-4.5", "low", "cursor-grok-4.5-low"],
    ["gpt-5.3-codex", "medium", "gpt-5.3-codex"],
    ["claude-4.6-opus", "max", "claude-4.6-opus-max"],
  ];
  it.each(values)("cursor starts %s with effort %s as %s", (model, effort, expected) => {
    expect(modelValueFor("cursor", model, effort)).toBe(expected);
  });
});

describe("model identity", () => {
  const labels: Array<{ id: string; vendor: string; label: string | undefined; full: string | undefined }> = [
    { id: "claude-opus-4-6", vendor: "anthropic", label: "Opus 4.6", full: "Claude Opus 4.6" },
    { id: "claude-opus-4-6-thinking", vendor: "anthropic", label: "Opus 4.6", full: "Claude Opus 4.6 Thinking" },
    { id: "claude-opus-4-6-20250514", vendor: "anthropic", label: "Opus 4.6", full: "Claude Opus 4.6" },
    { id: "sonnet", vendor: "anthropic", label: "Sonnet 5", full: "Claude Sonnet 5" },
    { id: "claude-fable-5-1", vendor: "anthropic", label: "Fable 5.1", full: "Claude Fable 5.1" },
    { id: "gpt-5.6-sol", vendor: "openai", label: "GPT Sol 5.6", full: "GPT Sol 5.6" },
    { id: "gpt5", vendor: "openai", label: "GPT 5", full: "GPT 5" },
    { id: "gpt-oss-120b-medium", vendor: "openai", label: "GPT-OSS 120b", full: "GPT-OSS 120b Medium" },
    { id: "gemini-3.6-flash", vendor: "google", label: "Gemini 3.6", full: "Gemini 3.6 flash" },
    { id: "qwen3.8-max", vendor: "alibaba", label: "Qwen 3.8 max", full: "Qwen 3.8 max" },
    { id: "kimi-k3", vendor: "moonshot", label: "Kimi K3", full: "Kimi K3" },
    { id: "k3", vendor: "moonshot", label: "Kimi K3", full: "Kimi K3" },
    { id: "deepseek-3.2-chat", vendor: "deepseek", label: "Deep 3.2-chat", full: "DeepSeek 3.2 Chat" },
    { id: "deepseek-reasoner", vendor: "deepseek", label: "Deep reasoner", full: "DeepSeek Reasoner" },
    { id: "anthropic/claude-sonnet-4.5", vendor: "anthropic", label: "Sonnet 4.5", full: "Claude Sonnet 4.5" },
    { id: "mancer/weaver", vendor: "openrouter", label: "Weaver", full: "Weaver" },
    { id: "openrouter/some-model", vendor: "openrouter", label: "Some", full: "Some Model" },
    { id: "openrouter/anthropic/claude-opus-5", vendor: "anthropic", label: "Opus 5", full: "Claude Opus 5" },
    { id: "~google/gemini-2.5-pro:free", vendor: "google", label: "Gemini 2.5 pro", full: "Gemini 2.5 pro" },
    { id: "mistral-large-2-1", vendor: "mistral", label: "Mistral 2.1", full: "Mistral Large 2.1" },
    { id: "grokker-1", vendor: "unknown", label: "Grokker 1", full: "Grokker 1" },
    { id: "o3-mini", vendor: "openai", label: "O3", full: "O3 Mini" },
    { id: "cursor-grok-4.5", vendor: "xai", label: "Grok 4.5", full: "Grok 4.5" },
    { id: "---", vendor: "unknown", label: "---", full: "---" },
    { id: "", vendor: "unknown", label: undefined, full: undefined },
  ];
  it.each(labels)("$id", ({ id, vendor, label, full }) => {
    expect(vendorOfModel(id)).toBe(vendor);
    expect(modelShortLabel(id)).toBe(label);
    expect(modelFullName(id)).toBe(full);
  });

  it("keeps short labels within 14 characters", () => {
    expect(modelShortLabel("supercalifragilisticexpialidocious-9")).toBe("Supercalifragi");
  });

  it("finds effort suffixes only in Antigravity's model values", () => {
    expect([...effortSuffixesOf("antigravity")].sort()).toEqual(["high", "low", "medium"]);
    expect(effortSuffixesOf("claude").size).toBe(0);
  });

  const panels: Array<{ name: string; input: PanelModelInput; expected: Record<string, unknown> }> = [
    {
      name: "Antigravity embeds the effort in the model id",
      input: { cliId: "antigravity", model: "gemini-3.6-flash-high" },
      expected: {
        vendor: "google",
        modelLabel: "Gemini 3.6",
        effortLabel: "high",
        modelDescription: "Gemini 3.6 flash. Esforço high, embutido no sufixo do id do modelo.",
        isResolvedFromCliDefault: false,
      },
    },
    {
      name: "Cursor takes the effort from its template",
      input: { cliId: "cursor", model: "cursor-grok-4.5-high" },
      expected: { vendor: "xai", vendorName: "xAI", modelLabel: "Grok 4.5", effortLabel: "high" },
    },
    {
      name: "a spawn effort is trimmed and lower-cased",
      input: { cliId: "claude", model: "claude-opus-4-6", effort: "  HIGH " },
      expected: { effortLabel: "high", modelDescription: "Claude Opus 4.6. Esforço high, pedido no spawn." },
    },
    {
      name: "an unknown id on Codex falls back to OpenAI",
      input: { cliId: "codex", model: "zzz-top" },
      expected: { vendor: "openai", vendorName: "OpenAI" },
    },
    {
      name: "Kimi without model nor default",
      input: { cliId: "kimi" },
      expected: {
        vendor: "moonshot",
        modelLabel: "Kimi K3",
        effortLabel: "default",
        isResolvedFromCliDefault: true,
        modelDescription:
          "O spawn não pediu modelo e o app não leu o padrão do Kimi em default_model no config.toml do Kimi. Kimi K3 é a família que este CLI serve. Esforço default: o Kimi não aceita esforço na linha de comando, só o [thinking] do ~/.kimi-code/config.toml fixa um nível.",
      },
    },
    {
      name: "a model from the CLI's default with its default effort",
      input: { cliId: "claude", resolvedDefaultModel: "opus", resolvedDefaultEffort: "Max" },
      expected: {
        modelLabel: "Opus 5",
        effortLabel: "max",
        isResolvedFromCliDefault: true,
        modelDescription:
          "Claude Opus 5. O spawn não pediu modelo: este é o padrão do Claude Code, lido de ~/.claude/settings.json. Esforço max, padrão do Claude Code lido de ~/.claude/settings.json.",
      },
    },
    {
      name: "the default effort counts only when the spawn gave no model",
      input: { cliId: "grok", model: "grok-4", resolvedDefaultEffort: "high" },
      expected: {
        effortLabel: "default",
        modelDescription: "Grok 4. Esforço default: o spawn não pediu esforço e vale o padrão do Grok.",
      },
    },
    {
      name: "Cursor with a model that carries no effort, and an image tool",
      input: { cliId: "cursor", model: "composer-2", imageCliId: "codex-image" },
      expected: {
        vendor: "cursor",
        effortLabel: "default",
        modelDescription:
          "Composer 2. Esforço default: o Cursor embute o nível no sufixo do id do modelo, e este id não traz nenhum. Ferramenta de imagem: Codex Image. O CLI acima apenas executa o comando que a chama.",
      },
    },
    {
      name: "blank texts count as absent",
      input: { cliId: "qwen", model: "  ", effort: " ", resolvedDefaultModel: "" },
      expected: { modelLabel: "Qwen", effortLabel: "default", isResolvedFromCliDefault: true },
    },
  ];
  it.each(panels)("$name", ({ input, expected }) => {
    expect(describePanelModel(input)).toMatchObject(expected);
  });
});

describe("local image tools", () => {
  it("builds one row per tool in attempt order, ignoring unknown ids", () => {
    const rows = imageToolRows([
      { id: "grok-imagine", installed: true, authenticated: false, detail: "sign in first" },
      { id: "antigravity-gemini", installed: true, authenticated: true, detail: "ready" },
      { id: "other-tool", installed: true, authenticated: true, detail: "ignored" },
    ]);
    expect(rows.map((r) => [r.id, r.attemptPosition, r.installed, r.authenticated, r.usable, r.detail])).toEqual([
      ["grok-imagine", 1, true, false, false, "sign in first"],
      ["codex-image", 2, false, false, false, "O app ainda não sondou esta ferramenta nesta sessão."],
      ["antigravity-gemini", 3, true, true, true, "ready"],
    ]);
  });

  it("treats an answer that is not a list as no entries", () => {
    expect(imageToolRows({ oops: true }).every((r) => !r.usable)).toBe(true);
  });

  it("knows which models belong to which tool", () => {
    expect(IMAGE_TOOLS.map((t) => t.displayName)).toEqual(["Grok Imagine", "Codex Image", "Antigravity Gemini Image"]);
    expect(imageToolHasModel("codex-image", "image_gen")).toBe(true);
    expect(imageToolHasModel("codex-image", "gemini-3.6-flash")).toBe(false);
  });
});
