import { describe, expect, it } from "vitest";
import { candidateAvailability, costText, programLine, type AvailabilityInputs } from "./availability";
import type { LeaderboardCandidate } from "./categories";

const cliCandidate = (cliId: string, model: string, effort: string | null): LeaderboardCandidate => ({
  rank: 1,
  label: model,
  cli: { cliId, model, effort },
});
const imageCandidate = (imageCliId: string | null): LeaderboardCandidate => ({
  rank: 1,
  label: "image",
  cli: null,
  imageCli: imageCliId === null ? null : { imageCliId, model: "m" },
});

const installed = (...ids: string[]) => ids.map((id) => ({ id, installed: true }));
const inputs = (change: Partial<AvailabilityInputs> = {}): AvailabilityInputs => ({
  cliStatuses: installed("claude", "codex", "cursor"),
  allowedModels: {},
  imageStatuses: [
    { id: "grok-imagine", installed: true, authenticated: true },
    { id: "codex-image", installed: true, authenticated: false },
    { id: "antigravity-gemini", installed: false, authenticated: false },
  ],
  ...change,
});

describe("candidate availability", () => {
  it.each<{ name: string; candidate: LeaderboardCandidate; inputs?: Partial<AvailabilityInputs>; availability: string }>([
    { name: "no program maps the model", candidate: { rank: 1, label: "x", cli: null }, availability: "no-cli-mapping" },
    { name: "statuses not known yet", candidate: cliCandidate("claude", "opus", null), inputs: { cliStatuses: [] }, availability: "cli-not-installed" },
    { name: "program not installed", candidate: cliCandidate("grok", "grok-5", null), availability: "cli-not-installed" },
    { name: "accepted, every model allowed", candidate: cliCandidate("claude", "opus", "high"), availability: "available" },
    { name: "Claude refuses ultra", candidate: cliCandidate("claude", "opus", "ultra"), availability: "model-effort-rejected" },
    { name: "Codex takes ultra", candidate: cliCandidate("codex", "gpt-5.5", "ultra"), availability: "available" },
    { name: "Cursor refuses xhigh for gpt-5.5", candidate: cliCandidate("cursor", "gpt-5.5", "xhigh"), availability: "model-effort-rejected" },
    { name: "Cursor takes extra-high for gpt-5.5", candidate: cliCandidate("cursor", "gpt-5.5", "extra-high"), availability: "available" },
    {
      name: "model unchecked by the user",
      candidate: cliCandidate("claude", "opus", null),
      inputs: { allowedModels: { claude: ["sonnet"] } },
      availability: "model-disabled-by-user",
    },
    {
      name: "an emptied list allows it again",
      candidate: cliCandidate("claude", "opus", null),
      inputs: { allowedModels: { claude: [] } },
      availability: "available",
    },
    { name: "no image tool makes it", candidate: imageCandidate(null), availability: "no-image-tool" },
    { name: "tool ready", candidate: imageCandidate("grok-imagine"), availability: "image-tool-ready" },
    { name: "tool without credential", candidate: imageCandidate("codex-image"), availability: "image-tool-unauthenticated" },
    { name: "tool missing", candidate: imageCandidate("antigravity-gemini"), availability: "image-tool-not-installed" },
    { name: "tool not probed yet", candidate: imageCandidate("grok-imagine"), inputs: { imageStatuses: [] }, availability: "image-tool-unknown" },
  ])("$name", ({ candidate, inputs: change, availability }) => {
    expect(candidateAvailability(candidate, inputs(change))).toBe(availability);
  });
});

describe("program line and cost", () => {
  it.each<[LeaderboardCandidate, string]>([
    [{ rank: 1, label: "x", cli: null }, "—"],
    [cliCandidate("claude", "opus", null), "Claude Code · opus"],
    [cliCandidate("codex", "gpt-5.5", "high"), "Codex · gpt-5.5 · high"],
    [imageCandidate("codex-image"), "Codex Image · m"],
    [imageCandidate(null), "—"],
  ])("%j reads %s", (candidate, line) => {
    expect(programLine(candidate)).toBe(line);
  });

  it.each<[{ usdPerTask: number; source: string } | null | undefined, string]>([
    [{ usdPerTask: 0.25, source: "s" }, "US$\u00a00,25 por tarefa"],
    [{ usdPerTask: 0.004, source: "s" }, "US$\u00a00,004 por tarefa"],
    [{ usdPerTask: 0.00125, source: "s" }, "US$\u00a00,0013 por tarefa"],
    [{ usdPerTask: 1234.5, source: "s" }, "US$\u00a01.234,50 por tarefa"],
    [null, "sem preço publicado pela fonte"],
    [undefined, "sem preço publicado pela fonte"],
  ])("cost %j", (cost, text) => {
    expect(costText(cost)).toBe(text);
  });
});
