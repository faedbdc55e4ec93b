import { describe, expect, it } from "vitest";
import type { LeaderboardCategory } from "../leaderboard/categories";
import { addConfiguration, captureCost, captureEffort, configurationForModel, costText, reorderConfigurations } from "./custom-models";

const cost = (usdPerTask: number) => ({ usdPerTask, source: "s" });

const categories: LeaderboardCategory[] = [
  {
    id: "geral",
    signal: "g",
    name: "Geral",
    description: "",
    top: [
      {
        rank: 1,
        label: "Opus",
        cost: cost(1.8),
        variants: [
          { effort: "high", cost: cost(1.8) },
          { effort: "low", cost: null },
        ],
        cli: { cliId: "claude", model: "claude-opus-5", effort: "high" },
      },
      { rank: 2, label: "Haiku", cost: null, cli: { cliId: "claude", model: "claude-haiku-4-5", effort: null } },
    ],
  },
  {
    id: "frontend",
    signal: "ui",
    name: "Frontend",
    description: "",
    top: [
      { rank: 1, label: "Opus", cost: cost(2.5), cli: { cliId: "claude", model: "claude-opus-5", effort: "low" } },
      { rank: 2, label: "Kimi", cost: cost(0.2), cli: { cliId: "kimi", model: "k3", effort: null } },
    ],
  },
];

describe("Custom selection from the capture", () => {
  it.each([
    ["claude", "claude-opus-5", "high"],
    ["claude", "claude-haiku-4-5", null],
    ["claude", "sonnet", null],
  ])("%s %s runs at the capture's effort %s", (cliId, model, effort) => {
    expect(captureEffort(categories, cliId, model)).toBe(effort);
  });

  it.each([
    { name: "the capture's effort", model: "claude-opus-5", configuration: { model: "claude-opus-5", effort: "high" } },
    { name: "no category lists it", model: "sonnet", configuration: { model: "sonnet", effort: null } },
  ])("checking a model adds it at $name", ({ model, configuration }) => {
    expect(configurationForModel(categories, "claude", model)).toEqual(configuration);
  });

  it("prices a configuration from the first candidate that has that effort with a cost", () => {
    expect(captureCost(categories, "claude", "claude-opus-5", "high")).toBe(1.8);
    // The first candidate's "low" variant has no cost: the next candidate of the same model gives one.
    expect(captureCost(categories, "claude", "claude-opus-5", "low")).toBe(2.5);
    expect(captureCost(categories, "claude", "claude-opus-5", "max")).toBeNull();
    expect(captureCost(categories, "kimi", "k3", null)).toBe(0.2);
    expect([costText(1.8), costText(null)]).toEqual(["US$ 1,80 por tarefa", "sem preço na captura"]);
  });

  it("keeps listed models in listing order and the others after them, as they were", () => {
    const listing = ["a", "b"];
    const configurations = [
      { model: "x", effort: null },
      { model: "b", effort: "low" },
      { model: "a", effort: null },
      { model: "b", effort: "high" },
    ];
    expect(reorderConfigurations(configurations, listing)).toEqual([
      { model: "a", effort: null },
      { model: "b", effort: "low" },
      { model: "b", effort: "high" },
      { model: "x", effort: null },
    ]);
    expect(addConfiguration(configurations, { model: "b", effort: "low" }, listing)).toEqual(configurations);
  });
});
