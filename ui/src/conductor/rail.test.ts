import { describe, expect, it } from "vitest";
import type { TerminalDescriptor } from "../pane/descriptor";
import {
  advicesFor,
  bars,
  clockOf,
  condense,
  needsYouReason,
  panelTaskListSchema,
  playingCount,
  readStalledPanels,
  stalledReason,
  upsertPanelTask,
  workLine,
  type Advice,
  type PanelTask,
} from "./rail-model";

const terminal = (id: string, extra: Partial<TerminalDescriptor> = {}): TerminalDescriptor => ({
  id,
  name: id,
  role: "subagent",
  status: "running",
  ready: true,
  ...extra,
});
const task = (extra: Partial<PanelTask>): PanelTask => ({ panelId: "p", terminalId: null, panelName: "", task: null, report: null, ...extra });

describe("rail summary figures", () => {
  it("counts playing panels only", () => {
    const list = [terminal("a"), terminal("b", { ready: false }), terminal("c", { status: "idle" }), terminal("d")];
    expect(playingCount(list)).toBe(2);
  });

  it.each([
    { name: "a waiting maestro with two working panels", maestro: { awaitingHuman: true, status: "idle" }, row: "parou para perguntar e espera uma decisão sua; 2 painéis continuam trabalhando" },
    { name: "a closing maestro", maestro: { awaitingHuman: true, status: "closing" }, row: null },
    { name: "a maestro that does not wait", maestro: { awaitingHuman: false, status: "idle" }, row: null },
  ])("needs you: $name", ({ maestro, row }) => {
    const list = [
      terminal("m", { role: "orchestrator", ...maestro }),
      terminal("a"),
      terminal("b", { status: "starting" }),
      terminal("c", { status: "standby" }),
      terminal("d", { status: "exited" }),
    ];
    expect(needsYouReason(list)?.reason ?? null).toBe(row);
  });

  it("says one panel in the singular, and nothing more without working panels", () => {
    const maestro = terminal("m", { role: "orchestrator", awaitingHuman: true, status: "idle" });
    expect(needsYouReason([maestro, terminal("a", { status: "idle" })])?.reason).toBe(
      "parou para perguntar e espera uma decisão sua; 1 painel continua trabalhando",
    );
    expect(needsYouReason([maestro])?.reason).toBe("parou para perguntar e espera uma decisão sua");
  });

  it("rounds a stall to whole minutes and skips what is not a stall", () => {
    const [stall] = readStalledPanels([
      { terminalId: "t", panelName: "revisor", silentForMs: 90_000, pendingTask: { line: "rodar os testes", full: "rodar os testes", truncated: false } },
      { terminalId: "x" },
    ]);
    expect(stalledReason(stall!)).toBe('sem sinal há 2 min, e a tarefa dele continua aberta: "rodar os testes"');
  });

  it("shows advice for every workstation and for this one, in answer order", () => {
    const advice = (adviceId: string, workstationId: string | null): Advice => ({
      adviceId,
      workstationId,
      level: "info",
      summary: adviceId,
      panels: [],
      suggestion: null,
    });
    expect(advicesFor([advice("a", "ws-2"), advice("b", null), advice("c", "ws-1")], "ws-1").map((a) => a.adviceId)).toEqual(["b", "c"]);
  });

  it("fills bars by their share of the largest count, all empty when it is 0", () => {
    const signs = new Map([["a", Date.UTC(2026, 0, 1, 12, 0)]]);
    const filled = bars([terminal("a", { usage: { totalTokens: 300 } }), terminal("b", { usage: { totalTokens: 100 } }), terminal("c")], signs);
    expect(filled.map((b) => [b.fillPercent, b.totalTokens])).toEqual([
      [100, 300],
      [33, 100],
      [0, 0],
    ]);
    expect(filled[0]!.lastSignOfLifeAt).not.toBeNull();
    expect(filled[1]!.lastSignOfLifeAt).toBeNull();
    expect(bars([terminal("a", { usage: { totalTokens: 0 } }), terminal("b")], new Map()).map((b) => b.fillPercent)).toEqual([0, 0]);
    const quiet = bars([terminal("s", { status: "standby" })], new Map())[0]!;
    expect([quiet.paneState, quiet.stateLabel]).toEqual(["quiet", "em silêncio"]);
  });

  it("writes a sign of life as local hours and minutes", () => {
    expect(clockOf(new Date(2026, 4, 3, 9, 7).getTime())).toEqual({ hours: "09", minutes: "07" });
  });
});

describe("work lines", () => {
  const both = task({ panelName: "revisor", task: { line: "revisar a API", full: "Revisar a API. Com calma." }, report: { line: "testes verdes", full: "testes verdes" } });

  it.each([
    { name: "a playing panel prefers its task", extra: {}, kind: "task", line: "revisar a API", detail: "Revisar a API. Com calma." },
    { name: "a quiet panel in standby prefers its report", extra: { status: "standby" }, kind: "report", line: "Entregou: testes verdes", detail: null },
    { name: "a starting panel prefers its task", extra: { ready: false }, kind: "task", line: "revisar a API", detail: "Revisar a API. Com calma." },
  ])("$name", ({ extra, kind, line, detail }) => {
    expect(workLine(terminal("t", { name: "revisor", ...extra }), [both])).toEqual({ kind, line, detail });
  });

  it("finds the record by terminal id before the panel name, and says when there is none", () => {
    const byId = task({ panelId: "1", terminalId: "t", task: { line: "by id", full: "by id" } });
    const byName = task({ panelId: "2", panelName: "revisor", task: { line: "by name", full: "by name" } });
    expect(workLine(terminal("t", { name: "revisor" }), [byName, byId]).line).toBe("by id");
    expect(workLine(terminal("t", { ready: false }), [])).toEqual({ kind: "none", line: "Subindo. Ainda sem tarefa.", detail: null });
    expect(workLine(terminal("t", { status: "idle" }), [task({ terminalId: "t" })])).toEqual({ kind: "none", line: "Sem tarefa registrada.", detail: null });
  });

  it("condenses white space, keeps two sentences and cuts long texts at a word", () => {
    expect(condense("  Um.   Dois!\n Três? Quatro.")).toBe("Um. Dois!");
    expect(condense("versão 1.2 pronta sem ponto final")).toBe("versão 1.2 pronta sem ponto final");
    expect(condense("   ")).toBe("");
    const long = `${"palavra ".repeat(50).trim()}. Fim.`;
    const cut = condense(long);
    expect(cut.endsWith("…")).toBe(true);
    expect(Array.from(new Intl.Segmenter("pt-BR", { granularity: "grapheme" }).segment(cut))).toHaveLength(cut.length);
    expect(cut.length).toBeLessThanOrEqual(160);
    expect(cut.slice(0, -1).endsWith("palavra")).toBe(true);
    // Grapheme clusters, not code units: 200 flags are 200 clusters.
    const flags = condense("🇧🇷".repeat(200));
    expect(Array.from(new Intl.Segmenter("pt-BR", { granularity: "grapheme" }).segment(flags))).toHaveLength(160);
  });

  it("gives a task of 400 characters a detail of at most 160 clusters, and a report equal to its line none", () => {
    const full = `${"a".repeat(200)} ${"b".repeat(199)}`;
    const line = workLine(terminal("t"), [task({ terminalId: "t", task: { line: "curta", full } })]);
    expect(line.detail?.endsWith("…")).toBe(true);
    expect(line.detail!.length).toBeLessThanOrEqual(160);
    const report = workLine(terminal("t", { status: "idle" }), [task({ terminalId: "t", report: { line: "pronto.", full: "  pronto. " } })]);
    expect(report).toEqual({ kind: "report", line: "Entregou: pronto.", detail: null });
  });

  it("refuses a record without its task or report key, and upserts records by panel id", () => {
    expect(panelTaskListSchema.safeParse([{ panelId: "p", terminalId: null, panelName: "x", task: null }]).success).toBe(false);
    const first = task({ panelId: "1", panelName: "a" });
    const second = task({ panelId: "2", panelName: "b" });
    expect(upsertPanelTask([first, second], { ...first, panelName: "A" }).map((p) => p.panelName)).toEqual(["A", "b"]);
    expect(upsertPanelTask([first], second).map((p) => p.panelId)).toEqual(["1", "2"]);
  });
});
