import { describe, expect, it } from "vitest";
import {
  formatChangeLine,
  formatCompactTokens,
  formatCost,
  formatDateTime,
  formatDay,
  formatDuration,
  formatTime,
  localDay,
} from "./formats";
import { requestKey, summariseToday, type HistoryReport, type HistoryRequest, type HistoryTask } from "./model";
import { historyTexts } from "./texts";

describe("history formats", () => {
  const durations: Array<[number, string]> = [
    [0, "0s"],
    [-5, "0s"],
    [59.9, "59s"],
    [60, "1m"],
    [61, "1m 1s"],
    [120, "2m"],
    [3599, "59m 59s"],
    [3600, "1h 0m"],
    [3725, "1h 2m"],
    [Number.NaN, "0s"],
  ];
  it.each(durations)("duration of %d is %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  const tokens: Array<[number, string]> = [
    [0, "0"],
    [-3, "0"],
    [999, "999"],
    [999.6, "1,0k"],
    [1000, "1,0k"],
    [12345, "12,3k"],
    [1234567, "1,2M"],
    [25_000_000, "25,0M"],
  ];
  it.each(tokens)("compact tokens of %d is %s", (n, text) => {
    expect(formatCompactTokens(n)).toBe(text);
  });

  const costs: Array<[number | null | undefined, string]> = [
    [0, "$0.0000"],
    [2.75, "$2.7500"],
    [0.123456, "$0.1235"],
    [null, "—"],
    [undefined, "—"],
    [-1, "—"],
    [Number.POSITIVE_INFINITY, "—"],
  ];
  it.each(costs)("cost of %s is %s", (cost, text) => {
    expect(formatCost(cost)).toBe(text);
  });

  const days: Array<[string, string]> = [
    ["2026-12-13", "13 de dezembro de 2026"],
    ["2026-01-05", "5 de janeiro de 2026"],
    ["2026-xx-05", "2026-xx-05"],
    ["hoje", "hoje"],
    ["2026-12", "2026-12"],
  ];
  it.each(days)("day %s is %s", (day, text) => {
    expect(formatDay(day)).toBe(text);
  });

  const lines: Array<[number | null, number | null, string]> = [
    [10, 2, "+10 \u22122"],
    [10, null, "+10"],
    [null, 0, "\u22120"],
    [null, null, ""],
  ];
  it.each(lines)("change line of %s and %s is %j", (insertions, deletions, text) => {
    expect(formatChangeLine(insertions, deletions)).toBe(text);
  });

  const counted: Array<[(n: number) => string, number, string]> = [
    [historyTexts.commitCount, 0, "0 commits"],
    [historyTexts.commitCount, 1, "1 commit"],
    [historyTexts.panelCount, 2, "2 painéis"],
    [historyTexts.unpriced, 1, "1 tarefa sem preço"],
    [historyTexts.unpriced, 2, "2 tarefas sem preço registrado"],
    [historyTexts.changedFileCount, 6, "6 arquivos alterados"],
  ];
  it.each(counted)("counted noun %#", (fn, n, text) => {
    expect(fn(n)).toBe(text);
  });

  it("shows invalid dates as received, and the fallback for a missing last activity", () => {
    expect(formatDateTime("not a date")).toBe("not a date");
    expect(formatDateTime(null, "Sem atividade registrada")).toBe("Sem atividade registrada");
    expect(formatTime("yesterday")).toBe("yesterday");
    expect(formatDateTime("2026-12-13T15:04:00")).toMatch(/^13 de dez\.? de 2026,? 15:04$/);
    expect(formatTime("2026-12-13T09:07:00")).toBe("09:07");
  });

  it("writes the local day zero-padded", () => {
    expect(localDay(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
  });
});

const task = (costUsd: number | null, extra: Partial<HistoryTask> = {}): HistoryTask => ({
  taskId: `t${Math.random()}`,
  panelName: "p",
  outcome: "done",
  text: "",
  elapsedSeconds: 10,
  inputTokens: 0,
  cachedInputTokens: 0,
  outputTokens: 0,
  totalTokens: 100,
  costUsd,
  models: [],
  commits: [],
  ...extra,
});
const request = (requestedAt: string, costUsd: number | null, tasks: HistoryTask[]): HistoryRequest => ({
  requestId: requestedAt,
  requestedAt,
  summary: "",
  totals: { costUsd } as HistoryRequest["totals"],
  tasks,
});
const report = (days: Array<[string, HistoryRequest[]]>): HistoryReport => ({
  projectKey: "k",
  days: days.map(([day, requests]) => ({ day, requests, totals: {} as HistoryReport["days"][0]["totals"] })),
});

describe("today's activity summary", () => {
  it("is all zero without any task today", () => {
    expect(summariseToday([], "2026-12-13")).toEqual({
      totals: { taskCount: 0, elapsedSeconds: 0, totalTokens: 0, costUsd: 0, unpricedTaskCount: 0 },
      recentCosts: [],
    });
  });

  it("sums today's tasks of every project and ignores other days", () => {
    const reports = [
      report([
        ["2026-12-13", [request("2026-12-13T10:00:00Z", 0.5, [task(0.25), task(null)])]],
        ["2026-12-12", [request("2026-12-12T10:00:00Z", 9, [task(9)])]],
      ]),
      report([["2026-12-13", [request("2026-12-13T09:00:00Z", 1, [task(1, { elapsedSeconds: 30, totalTokens: 7 })])]]]),
    ];
    expect(summariseToday(reports, "2026-12-13")).toEqual({
      totals: { taskCount: 3, elapsedSeconds: 50, totalTokens: 207, costUsd: 1.25, unpricedTaskCount: 1 },
      recentCosts: [1, 0.5],
    });
  });

  it("keeps the costs of the last 7 of today's requests, oldest first", () => {
    const requests = Array.from({ length: 9 }, (_, i) => request(`2026-12-13T0${i}:00:00Z`, i, [task(i)]));
    const shuffled = [requests[4]!, requests[8]!, requests[0]!, requests[2]!, requests[6]!];
    const others = [requests[1]!, requests[3]!, requests[5]!, requests[7]!];
    const summary = summariseToday([report([["2026-12-13", shuffled]]), report([["2026-12-13", others]])], "2026-12-13");
    expect(summary.recentCosts).toEqual([2, 3, 4, 5, 6, 7, 8]);
  });

  it("gives a request without an id a key of its time and position", () => {
    const withoutId = { ...request("2026-12-13T10:00:00Z", 1, []), requestId: null };
    expect(requestKey(withoutId, 3)).toBe("2026-12-13T10:00:00Z-3");
    expect(requestKey(request("r-1", 1, []), 0)).toBe("r-1");
  });
});
