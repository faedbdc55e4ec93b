import { describe, expect, it } from "vitest";
import { countLine, effortText, filterEntries, modelEntries, nameAndProvider, orchestratorLine } from "./entries";

describe("model list picker", () => {
  it("keeps the models chosen at opening on top, each id once, a model ticked now in its place", () => {
    const entries = modelEntries({
      models: ["a", "b", "c"],
      retainedModels: ["old", "c"],
      allowedModels: ["c", "b", "late"],
      initiallySelectedModels: ["c", "old"],
    });
    expect(entries).toEqual([
      { id: "c", selected: true, listed: true },
      { id: "old", selected: false, listed: false },
      { id: "a", selected: false, listed: true },
      { id: "b", selected: true, listed: true },
      { id: "late", selected: true, listed: false },
    ]);
  });

  it.each([
    ["GPT", ["gpt-5.5"]],
    ["  ", ["gpt-5.5", "sonnet"]],
    ["net", ["sonnet"]],
  ])("filter %j keeps %j", (filter, ids) => {
    const entries = modelEntries({ models: ["gpt-5.5", "sonnet"], retainedModels: [], allowedModels: [], initiallySelectedModels: [] });
    expect(filterEntries(entries, filter).map((e) => e.id)).toEqual(ids);
  });

  it.each([
    [1, 1, 1, false, "1 modelo · 1 selecionado"],
    [1, 1, 1, true, "1 de 1 modelos · 1 selecionado"],
    [3, 3, 0, false, "3 modelos · 0 selecionados"],
    [0, 12, 2, true, "0 de 12 modelos · 2 selecionados"],
  ])("count for %i shown of %i with %i chosen, filtering %s", (shown, total, chosen, filtering, line) => {
    expect(countLine(shown, total, chosen, filtering)).toBe(line);
  });

  it.each([
    ["openai/gpt-5.5", "codex", { name: "gpt-5.5", provider: "openai" }],
    ["a/b/c", "codex", { name: "c", provider: "a / b" }],
    ["sonnet", "claude", { name: "sonnet", provider: "Claude Code" }],
  ])("%s names %j", (id, cliId, expected) => {
    expect(nameAndProvider(id, cliId)).toEqual(expected);
  });

  it.each([
    ["claude", "low · medium · high · xhigh · max"],
    ["opencode", "por variante"],
    ["kimi", "não disponível"],
  ])("%s effort vocabulary", (cliId, text) => {
    expect(effortText(cliId)).toBe(text);
  });

  it.each([
    [null, "Sem Default fixado: o app escolhe o modelo do maestro pela leaderboard."],
    [{ cliId: "claude", model: "opus" }, "Default atual do maestro: opus."],
    [{ cliId: "codex", model: "gpt-5.5" }, "Default atual em outro CLI: gpt-5.5, no Codex."],
  ])("orchestrator line for %j", (preference, line) => {
    expect(orchestratorLine(preference, "claude")).toBe(line);
  });
});
