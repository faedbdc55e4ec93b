import { describe, expect, it } from "vitest";
import { buildQuotaView } from "../quota/model";
import { parseLiveSnapshot, type LiveQuotaSnapshot } from "../quota/snapshot";
import { buildPanelView, heightToSend, readingSummary } from "./model";

const NOW = Date.UTC(2026, 2, 10, 12, 0, 0);
const MIN = 60_000;

const ok = (accountId: string, windows: unknown[], extra: Record<string, unknown> = {}) => ({
  status: "ok",
  account: { key: { accountId }, displayName: accountId, planBadge: null },
  observedAt: NOW - MIN,
  windows,
  ...extra,
});
const win = (id: string, usedPercent: number | null, more: Record<string, unknown> = {}) => ({
  id,
  label: id,
  usedPercent,
  resetsAt: null,
  ...more,
});
const panelOf = (reports: unknown[]) => {
  const snapshot = parseLiveSnapshot({ publishedAt: 1, snapshot: { reports }, rates: [], schedules: [] });
  const view = buildQuotaView(snapshot as LiveQuotaSnapshot, NOW);
  return { view, panel: buildPanelView(view) };
};

describe("panel fit", () => {
  // The frame is 300 tall, its scrolling area 200; content of 250 wants a window of 350.
  it.each([
    { name: "the first height is sent", content: 250, last: null, sent: 350 },
    { name: "a fraction is rounded up", content: 250.2, last: null, sent: 351 },
    { name: "growing by 1 px sends nothing", content: 251, last: 350, sent: null },
    { name: "shrinking by 1 px sends nothing", content: 249, last: 350, sent: null },
    { name: "growing by 2 px resends", content: 252, last: 350, sent: 352 },
    { name: "shrinking by 2 px resends", content: 248, last: 350, sent: 348 },
    { name: "an unmeasured content sends nothing", content: Number.NaN, last: null, sent: null },
    { name: "no height at all sends nothing", content: -100, last: null, sent: null },
  ])("$name", ({ content, last, sent }) => {
    expect(heightToSend(300, 200, content, last)).toBe(sent);
  });
});

describe("panel sections", () => {
  const { view, panel } = panelOf([
    { providerId: "claude", outcomes: [ok("ana", [win("5h", 95, { resetsAt: NOW + 65 * MIN })]), ok("bia", [win("5h", 20)])] },
    { providerId: "codex", outcomes: [ok("caio", [win("week", null, { providerMessage: "sem teto publicado" })])] },
    { providerId: "kimi", outcomes: [{ status: "unavailable", account: { key: { accountId: "k" }, displayName: "dora" }, detail: "expirou" }] },
    { providerId: "grok", outcomes: [] },
  ]);

  it("puts several accounts in a wide card, one in the grid, none under Sem leitura", () => {
    expect(panel.wide.map((c) => c.name)).toEqual(["CLAUDE"]);
    expect(panel.grid.map((c) => c.name)).toEqual(["CODEX"]);
    expect(panel.hasSilent).toBe(true);
    // A provider without any outcome adds no line, but the section still shows.
    expect(panel.silentLines).toEqual([
      { key: "kimi-k", providerName: "KIMI", label: "dora: expirou", spoken: "KIMI sem leitura. expirou" },
    ]);
  });

  it("marks and words a window at 95%", () => {
    const row = panel.wide[0]?.accounts[0]?.rows[0];
    expect(row).toMatchObject({ shownPercent: "95%", mark: "▲" });
    expect(row?.spoken).toBe("CLAUDE, 5h, 95 por cento usado, crítico, repõe em 1 hora e 5 minutos");
    expect(panel.headline?.spoken).toBe(
      "Chega primeiro: CLAUDE, 5h, 95 por cento usado, crítico, repõe em 1 hora e 5 minutos",
    );
  });

  it("speaks the provider's message when there is no percentage", () => {
    const row = panel.grid[0]?.accounts[0]?.rows[0];
    expect(row).toMatchObject({ shownPercent: "—", mark: null });
    expect(row?.spoken).toBe("CODEX, week: sem teto publicado");
  });

  it("speaks accounts, cards and the reading summary", () => {
    expect(panel.wide[0]?.spoken).toBe("CLAUDE, 2 contas");
    expect(panel.wide[0]?.accounts[0]?.spoken).toBe("Conta ana");
    expect(readingSummary(view, NOW)).toBe("Tudo na tela foi lido há no máximo 1 minuto.");
    expect(readingSummary(null, NOW)).toBe("Nenhuma leitura ainda.");
  });

  it.each([
    [85, "85 por cento usado, atenção"],
    [50, "50 por cento usado"],
    [0, "0 por cento usado, sem consumo"],
  ])("a window at %d%% is spoken as %s", (percent, spoken) => {
    const { panel: single } = panelOf([{ providerId: "qwen", outcomes: [ok("x", [win("d", percent, { resetsAt: NOW + MIN })])] }]);
    expect(single.grid[0]?.accounts[0]?.rows[0]?.spoken).toBe(`QWEN, d, ${spoken}, repõe em 1 minuto`);
  });
});
