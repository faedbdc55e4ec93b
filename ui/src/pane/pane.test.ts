import { describe, expect, it } from "vitest";
import { readDescriptor, readDescriptors, type TerminalDescriptor } from "./descriptor";
import {
  activityDescription,
  activityLabel,
  activityOf,
  categoryName,
  checkoutDetails,
  compactCount,
  fallbackNotice,
  footerText,
  headingDescription,
  moneyText,
  paneStateOf,
  usageTexts,
  type GitCheckout,
} from "./pane-model";

const descriptor = (extra: Partial<TerminalDescriptor> = {}): TerminalDescriptor => ({
  id: "terminal-1",
  name: "revisor",
  role: "subagent",
  status: "running",
  ...extra,
});

describe("pane state and activity", () => {
  it.each([
    { status: "starting", ready: undefined, state: "starting", footer: "iniciando", activity: "Iniciando" },
    { status: "running", ready: false, state: "starting", footer: "iniciando", activity: "Iniciando" },
    { status: "running", ready: true, state: "playing", footer: "tocando — enfileirar próximo prompt…", activity: "Processando" },
    { status: "running", ready: undefined, state: "playing", footer: "tocando — enfileirar próximo prompt…", activity: "Processando" },
    { status: "idle", ready: true, state: "waiting", footer: "esperando o aceite", activity: "Parado" },
    { status: "standby", ready: true, state: "quiet", footer: "em silêncio", activity: "Parado" },
    { status: "closing", ready: true, state: "stopped", footer: "encerrado", activity: "Encerrado" },
    { status: "exited", ready: false, state: "stopped", footer: "encerrado", activity: "Encerrado" },
  ])("$status with ready $ready: $state", ({ status, ready, state, footer, activity }) => {
    const d = descriptor({ status, ready });
    expect(paneStateOf(d)).toBe(state);
    expect(footerText(paneStateOf(d))).toBe(footer);
    expect(activityLabel(activityOf(d))).toBe(activity);
  });

  it.each([
    { status: "running", ready: true, text: "Executando: o terminal está trabalhando na tarefa atual. O CLI já provou que aceita trabalho." },
    { status: "idle", ready: false, text: "Ocioso: o relatório aguarda aceite e o processo continua vivo. O CLI ainda não provou que aceita trabalho." },
    { status: "starting", ready: undefined, text: "Iniciando: o CLI está subindo e ainda não aceita trabalho." },
    { status: "closing", ready: true, text: "Fechando: o processo recebeu o sinal de encerramento e o painel está saindo da grade." },
    { status: "exited", ready: false, text: "Encerrado: o processo do CLI terminou." },
  ])("describes $status (ready $ready)", ({ status, ready, text }) => {
    expect(activityDescription(descriptor({ status, ready }))).toBe(text);
  });
});

describe("usage", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [999.6, "1k"],
    [1000, "1k"],
    [1234, "1.2k"],
    [12345, "12.3k"],
    [99_960, "100k"],
    [123_456, "123k"],
    [999_950, "1m"],
    [1_000_000, "1m"],
    [1_234_567, "1.2m"],
    [999_999_999, "1b"],
    [12_345_678_901, "12.3b"],
    [4_321_000_000_000, "4321b"],
    [-5, "0"],
  ])("compact count of %d is %s", (n, text) => {
    expect(compactCount(n)).toBe(text);
  });

  it.each([
    [undefined, "USD —"],
    [null, "USD —"],
    [Number.NaN, "USD —"],
    [-1, "USD —"],
    [0, "$0.00"],
    [0.004, "$0.0040"],
    [0.005, "$0.0050"],
    [0.0004, "$0.00040"],
    [0.00000012, "$0.000000"],
    [0.25, "$0.25"],
    [999.994, "$999.99"],
    [1500, "$1.5k"],
  ])("money text of %s is %s", (value, text) => {
    expect(moneyText(value)).toBe(text);
  });

  it("reads no usage as no reading", () => {
    expect(usageTexts(undefined)).toEqual({
      badge: "—",
      tokens: "sem leitura de tokens nesta janela",
      description: "sem leitura de tokens nesta janela; custo em USD indisponível.",
    });
  });

  it("groups digits the Brazilian way and adds the accumulated cost", () => {
    expect(usageTexts({ totalTokens: 1_234_567, totalCostUsd: 0.004 })).toEqual({
      badge: "1.2m",
      tokens: "1.234.567 tokens usados nesta janela",
      description: "1.234.567 tokens usados nesta janela; custo acumulado $0.0040.",
    });
    expect(usageTexts({ totalTokens: 10, totalCostUsd: null }).description).toBe("10 tokens usados nesta janela; custo em USD indisponível.");
  });
});

describe("heading and notices", () => {
  const categories = [{ id: "frontend", name: "Front-end" }];

  it("names a category by its id when the categories lack it, and adds the rank", () => {
    expect(categoryName("frontend", categories)).toBe("Front-end");
    expect(categoryName("infra", categories)).toBe("infra");
    expect(headingDescription(descriptor(), null)).toBe('Terminal "revisor".');
    expect(headingDescription(descriptor({ leaderboardRank: 2 }), "Front-end")).toBe(
      'Terminal "revisor". Escolhido pelo ranking do leaderboard na categoria "Front-end" (2º colocado).',
    );
    expect(headingDescription(descriptor(), "infra")).toBe('Terminal "revisor". Escolhido pelo ranking do leaderboard na categoria "infra".');
  });

  it("tells a fallback from a routing adjustment", () => {
    expect(fallbackNotice(descriptor())).toBeNull();
    expect(fallbackNotice(descriptor({ leaderboardFallbackReason: "" }))).toBeNull();
    expect(fallbackNotice(descriptor({ leaderboardFallbackReason: "cota" }))).toBe("Motivo do fallback para o CLI padrão da workstation: cota");
    expect(fallbackNotice(descriptor({ leaderboardFallbackReason: "cota", leaderboardRank: 1 }))).toBe("Ajuste no roteamento deste terminal: cota");
  });

  it.each<{ name: string; dir: string | undefined; checkout: GitCheckout | null; rows: string[][] }>([
    { name: "no working directory", dir: undefined, checkout: null, rows: [] },
    { name: "not read yet", dir: "/w", checkout: null, rows: [["Diretório", "/w"], ["Git", "resolvendo worktree e branch…"]] },
    { name: "outside a repository", dir: "/w", checkout: { state: "no-repository" }, rows: [["Diretório", "/w"], ["Git", "diretório fora de um repositório git"]] },
    { name: "git unavailable", dir: "/w", checkout: { state: "unavailable" }, rows: [["Diretório", "/w"], ["Git", "não foi possível consultar o git"]] },
    { name: "a branch in the worktree itself", dir: "/wt", checkout: { state: "branch", branchName: "travik/a", worktreePath: "/wt" }, rows: [["Worktree", "/wt"], ["Branch", "travik/a"]] },
    {
      name: "a detached head below the worktree",
      dir: "/wt/src",
      checkout: { state: "detached-head", headCommit: "abc1234", worktreePath: "/wt" },
      rows: [["Worktree", "/wt"], ["Branch", "HEAD desanexado em abc1234"], ["Diretório", "/wt/src"]],
    },
    { name: "a state it does not know", dir: "/wt", checkout: { state: "rebasing", worktreePath: "/wt" }, rows: [["Worktree", "/wt"], ["Branch", "não foi possível ler o HEAD"]] },
  ])("checkout details: $name", ({ dir, checkout, rows }) => {
    expect(checkoutDetails(dir, checkout).map((d) => [d.label, d.value])).toEqual(rows);
  });
});

describe("descriptors as they enter", () => {
  it("keeps the keys it reads, drops a wrongly typed optional key, and skips what is not a descriptor", () => {
    expect(readDescriptor({ id: "terminal-3", name: "a", role: "orchestrator", status: "idle", model: 42, extra: 1 })).toEqual({
      id: "terminal-3",
      name: "a",
      role: "orchestrator",
      status: "idle",
    });
    expect(readDescriptors([{ id: "terminal-1", status: "running" }, { status: "running" }, null]).map((d) => d.id)).toEqual(["terminal-1"]);
    expect(readDescriptors({ id: "x" })).toEqual([]);
  });
});
