import { describe, expect, it } from "vitest";
import {
  ageDuration,
  buildQuotaView,
  countdownDuration,
  longDuration,
  maskAccountName,
  providerHue,
  quotaLevel,
} from "./model";
import { acceptSnapshot, parseLiveSnapshot, type LiveQuotaSnapshot } from "./snapshot";

const NOW = Date.UTC(2026, 2, 10, 12, 0, 0);
const MIN = 60_000;
const HOUR = 60 * MIN;

type Win = { id: string; label?: string; usedPercent: number | null; resetsAt?: number | null; providerMessage?: string; breakdownOfWindowId?: string };
const ok = (accountId: string, windows: Win[], extra: Record<string, unknown> = {}) => ({
  status: "ok",
  account: { key: { accountId }, displayName: accountId, planBadge: null },
  observedAt: NOW - MIN,
  windows: windows.map((w) => ({ label: w.id, resetsAt: null, ...w })),
  ...extra,
});
const frame = (reports: unknown[], rates: unknown[] = [], publishedAt = 1) => ({
  publishedAt,
  snapshot: { reports },
  rates,
  schedules: [],
});
const view = (value: unknown, now = NOW) => buildQuotaView(parseLiveSnapshot(value) as LiveQuotaSnapshot, now);

describe("quota level", () => {
  it.each([
    [null, "empty"],
    [0, "empty"],
    [-3, "empty"],
    [0.5, "ok"],
    [44.9, "ok"],
    [45, "caution"],
    [79.9, "caution"],
    [80, "warning"],
    [91.9, "warning"],
    [92, "alert"],
    [140, "alert"],
  ])("%s%% is %s", (percent, level) => {
    expect(quotaLevel(percent)).toBe(level);
  });
});

describe("provider hue and masked name", () => {
  it.each([
    ["claude", 20],
    ["codex", 65],
    ["opencode", 335],
    ["antigravity", 245],
    ["someone-else", -25],
  ])("%s has hue %d", (provider, hue) => expect(providerHue(provider)).toBe(hue));

  it.each([
    ["joana@example.com", "jo•••@example.com"],
    ["abc@x.io", "ab•••@x.io"],
    ["ab@x.io", "ab@x.io"],
    ["@handle", "@handle"],
    ["Equipe Atlas", "Equipe Atlas"],
    ["a@b@c", "a@b@c"],
  ])("%s shows as %s", (name, masked) => expect(maskAccountName(name)).toBe(masked));
});

describe("durations", () => {
  it.each([
    [30_000, "menos de um minuto", "menos de 1 min", "<1m"],
    [MIN, "1 minuto", "1 min", "1m"],
    [2 * MIN, "2 minutos", "2 min", "2m"],
    [HOUR, "1 hora", "1h", "1h"],
    [HOUR + 5 * MIN, "1 hora e 5 minutos", "1h 5min", "1h 5m"],
    [2 * HOUR + MIN, "2 horas e 1 minuto", "2h 1min", "2h 1m"],
    [24 * HOUR, "1 dia", "1d", "1d"],
    [48 * HOUR, "2 dias", "2d", "2d"],
    [49 * HOUR + 30 * MIN, "2 dias e 1 hora", "2d 1h", "2d 1h"],
  ])("%d ms: %s / %s / %s", (ms, long, age, countdown) => {
    expect(longDuration(ms)).toBe(long);
    expect(ageDuration(ms)).toBe(age);
    expect(countdownDuration(ms)).toBe(countdown);
  });
});

describe("snapshot keeper", () => {
  const base = frame([], [], 100);
  const cases: Array<{ name: string; kept: unknown; incoming: unknown; publishedAt: number | null }> = [
    { name: "a first valid snapshot is kept", kept: null, incoming: base, publishedAt: 100 },
    { name: "a newer snapshot replaces it", kept: base, incoming: frame([], [], 101), publishedAt: 101 },
    { name: "the same publishedAt is ignored", kept: base, incoming: { ...frame([], [], 100), rates: [{ bogus: 1 }] }, publishedAt: 100 },
    { name: "an older one is ignored", kept: base, incoming: frame([], [], 99), publishedAt: 100 },
    { name: "a frame without schedules is ignored", kept: base, incoming: { publishedAt: 200, snapshot: { reports: [] }, rates: [] }, publishedAt: 100 },
    { name: "a text publishedAt is ignored", kept: null, incoming: { ...frame([]), publishedAt: "200" }, publishedAt: null },
    { name: "reports that are not a list are ignored", kept: null, incoming: { ...frame([]), snapshot: { reports: {} } }, publishedAt: null },
  ];
  it.each(cases)("$name", ({ kept, incoming, publishedAt }) => {
    const keptSnapshot = kept === null ? null : parseLiveSnapshot(kept);
    const result = acceptSnapshot(keptSnapshot, incoming);
    expect(result?.publishedAt ?? null).toBe(publishedAt);
    if (kept !== null && publishedAt === 100) expect(result).toBe(keptSnapshot);
  });

  it("drops a malformed report and keeps the rest", () => {
    const parsed = parseLiveSnapshot(frame([{ providerId: 7 }, { providerId: "codex", outcomes: [] }]));
    expect(parsed?.reports.map((r) => r.providerId)).toEqual(["codex"]);
  });
});

describe("headline", () => {
  it.each([
    {
      name: "two accounts at 50% and 90% without rates: the 90% window, warning",
      reports: [{ providerId: "claude", outcomes: [ok("a", [{ id: "5h", usedPercent: 50 }]), ok("b", [{ id: "5h", usedPercent: 90 }])] }],
      rates: [],
      expected: { maskedName: "b", usedPercent: 90, level: "warning" },
    },
    {
      name: "92% is alert",
      reports: [{ providerId: "claude", outcomes: [ok("a", [{ id: "5h", usedPercent: 92 }])] }],
      rates: [],
      expected: { maskedName: "a", usedPercent: 92, level: "alert" },
    },
    {
      name: "30% with a rate beats 95% without one",
      reports: [
        { providerId: "codex", outcomes: [ok("a", [{ id: "week", usedPercent: 30 }])] },
        { providerId: "claude", outcomes: [ok("b", [{ id: "5h", usedPercent: 95 }])] },
      ],
      rates: [{ providerId: "codex", accountId: "a", windowId: "week", exhaustsAt: NOW + 2 * HOUR }],
      expected: { maskedName: "a", usedPercent: 30, level: "ok", paceEstimate: "2h" },
    },
    {
      name: "the earliest projected exhaustion wins among several",
      reports: [{ providerId: "kimi", outcomes: [ok("a", [{ id: "x", usedPercent: 10 }, { id: "y", usedPercent: 60 }])] }],
      rates: [
        { providerId: "kimi", accountId: "a", windowId: "x", exhaustsAt: NOW + HOUR },
        { providerId: "kimi", accountId: "a", windowId: "y", exhaustsAt: NOW + 3 * HOUR },
      ],
      expected: { usedPercent: 10, paceEstimate: "1h" },
    },
    {
      name: "a tie keeps the earlier entry",
      reports: [{ providerId: "grok", outcomes: [ok("first", [{ id: "w", usedPercent: 70 }]), ok("second", [{ id: "w", usedPercent: 70 }])] }],
      rates: [],
      expected: { maskedName: "first" },
    },
    {
      name: "a breakdown window never heads",
      reports: [{ providerId: "claude", outcomes: [ok("a", [{ id: "5h", usedPercent: 20 }, { id: "opus", usedPercent: 99, breakdownOfWindowId: "5h" }])] }],
      rates: [],
      expected: { usedPercent: 20 },
    },
  ])("$name", ({ reports, rates, expected }) => {
    const built = view(frame(reports, rates));
    expect(built.headline).toMatchObject(expected);
    expect(built.nearestCeilingPercent).toBe(built.headline?.usedPercent);
  });

  it("is absent when no window has a percentage", () => {
    const built = view(frame([{ providerId: "qwen", outcomes: [ok("a", [{ id: "d", usedPercent: null, providerMessage: "sem cota publicada" }])] }]));
    expect(built.headline).toBeNull();
    expect(built.entries).toHaveLength(1);
  });
});

describe("entries, resets and cards", () => {
  const built = view(
    frame([
      {
        providerId: "claude",
        outcomes: [
          ok("ana", [
            { id: "5h", usedPercent: 40, resetsAt: NOW + 3 * HOUR },
            { id: "week", usedPercent: 0 },
            { id: "opus", usedPercent: 10, resetsAt: NOW + MIN, breakdownOfWindowId: "week" },
          ]),
          ok("bia", [{ id: "5h", usedPercent: 0 }], { observedAt: NOW - 10 * MIN }),
          { status: "unavailable", account: null, detail: "sem credencial" },
        ],
      },
      {
        providerId: "codex",
        outcomes: [
          ok("caio", [{ id: "5h", usedPercent: 5, resetsAt: NOW + HOUR }], { observedAt: NOW - 5 * MIN, staleBecause: { detail: "timeout" } }),
        ],
      },
      { providerId: "cursor", outcomes: [] },
      ...[1, 2, 3].map((n) => ({
        providerId: `p${n}`,
        outcomes: [ok(`u${n}`, [{ id: "w", usedPercent: n * 10, resetsAt: NOW + n * 10 * MIN }])],
      })),
    ]),
  );

  it("leaves windows without data and breakdowns out of the entries", () => {
    expect(built.entries.map((e) => `${e.providerId}/${e.window.id}`)).toEqual([
      "claude/5h",
      "codex/5h",
      "p1/w",
      "p2/w",
      "p3/w",
    ]);
  });

  it("lists at most four resets, the earliest first", () => {
    expect(built.resets.map((r) => r.owner)).toEqual(["p1 · w", "p2 · w", "p3 · w", "codex · 5h"]);
    expect(built.resets[0]).toMatchObject({ countdown: "10m", spokenCountdown: "10 minutos", level: "ok" });
  });

  it("words coverage, age and each card", () => {
    expect(built.coverageLabel).toBe("5 de 6 providers");
    expect(built.ageLabel).toBe("tudo atualizado há 10 min");
    const [claude, codex, cursor] = built.cards;
    expect(claude).toMatchObject({ name: "CLAUDE", initial: "C", hue: 20, summary: "2 contas" });
    // Windows with data, breakdowns included; all windows when none has data.
    expect(claude?.accounts[0]?.rows.map((r) => r.id)).toEqual(["5h", "opus"]);
    expect(claude?.accounts[1]?.rows.map((r) => r.id)).toEqual(["5h"]);
    // Read 10 minutes ago: the age badge; 1 minute ago: none; stale: badge and failure line.
    expect(claude?.accounts.map((a) => a.ageLabel)).toEqual([null, "dado há 10 min"]);
    expect(codex?.accounts[0]).toMatchObject({ ageLabel: "dado há 5 min", failureDetail: "não atualizou: timeout" });
    expect(claude?.unavailable).toEqual([{ key: "claude-2", maskedName: null, detail: "sem credencial" }]);
    expect(cursor).toMatchObject({ summary: "sem leitura", accounts: [] });
  });

  it("draws the five highest providers in the sparkline, highest first", () => {
    expect(built.sparkline.map((b) => [b.providerId, b.share])).toEqual([
      ["claude", 0.4],
      ["p3", 0.3],
      ["p2", 3 / 14],
      ["p1", 3 / 14],
      ["codex", 3 / 14],
    ]);
  });

  it("says so when nothing was read", () => {
    const empty = view(frame([{ providerId: "claude", outcomes: [{ status: "unavailable", account: null, detail: "x" }] }]));
    expect(empty.ageLabel).toBe("sem leitura ainda");
    expect(empty.coverageLabel).toBe("0 de 1 providers");
  });
});
