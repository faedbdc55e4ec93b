import { localDay } from "./formats";

/** The keys of the core's history answers that the page reads. */
export interface HistoryTotals {
  taskCount: number;
  agentCount: number;
  commitCount: number;
  inputTokens: number;
  cachedInputTokens: number;
  outputTokens: number;
  totalTokens: number;
  elapsedSeconds: number;
  costUsd: number | null;
  unpricedTaskCount: number;
}

export interface HistoryProject {
  folderPath: string;
  name: string;
  kind: string;
  lastActivityAt: string | null;
  totals: { elapsedSeconds: number; totalTokens: number; costUsd: number | null };
}

export interface HistoryCommitFile {
  changeType: string;
  path: string;
  insertions: number | null;
  deletions: number | null;
}

export interface HistoryCommit {
  sha: string;
  subject: string;
  authorName: string | null;
  authoredAt: string | null;
  diff: { filesChanged: number | null; insertions: number | null; deletions: number | null } | null;
  files: HistoryCommitFile[];
}

export interface HistoryTask {
  taskId: string;
  panelName: string;
  outcome: string;
  text: string;
  elapsedSeconds: number;
  inputTokens: number;
  cachedInputTokens: number;
  outputTokens: number;
  totalTokens: number;
  costUsd: number | null;
  models: string[];
  commits: HistoryCommit[];
}

export interface HistoryRequest {
  requestId?: string | null;
  requestedAt: string;
  summary: string;
  totals: HistoryTotals;
  tasks: HistoryTask[];
}

export interface HistoryDay {
  day: string;
  totals: HistoryTotals;
  requests: HistoryRequest[];
}

export interface HistoryReport {
  projectKey: string;
  days: HistoryDay[];
}

export interface HistoryFilter {
  project?: string;
  day?: string;
}

export const projectListKey = ["projectHistoryProjects", "list"] as const;
export const reportKey = (filter: HistoryFilter) => ["projectHistory", "report", filter] as const;

export interface TodaySummary {
  totals: { taskCount: number; elapsedSeconds: number; totalTokens: number; costUsd: number; unpricedTaskCount: number };
  recentCosts: Array<number | null>;
}

export const RECENT_COSTS = 7;

/**
 * Today's activity across every project, summed by the page from today's tasks, with the costs of today's
 * last requests (oldest first).
 */
export function summariseToday(reports: readonly HistoryReport[], today: string = localDay(new Date())): TodaySummary {
  const requests: HistoryRequest[] = [];
  for (const report of reports) {
    const day = report.days.find((d) => d.day === today);
    if (day !== undefined) requests.push(...day.requests);
  }
  const tasks = requests.flatMap((request) => request.tasks);
  const totals = { taskCount: 0, elapsedSeconds: 0, totalTokens: 0, costUsd: 0, unpricedTaskCount: 0 };
  for (const task of tasks) {
    totals.taskCount += 1;
    totals.elapsedSeconds += task.elapsedSeconds;
    totals.totalTokens += task.totalTokens;
    if (task.costUsd === null) totals.unpricedTaskCount += 1;
    else totals.costUsd += task.costUsd;
  }
  const recentCosts = [...requests]
    .sort((a, b) => (a.requestedAt < b.requestedAt ? -1 : a.requestedAt > b.requestedAt ? 1 : 0))
    .slice(-RECENT_COSTS)
    .map((request) => request.totals.costUsd);
  return { totals, recentCosts };
}

/** The body id of a request: its id, or its time and its position in the day when it has none. */
export function requestKey(request: HistoryRequest, position: number): string {
  const id = request.requestId;
  return typeof id === "string" && id !== "" ? id : `${request.requestedAt}-${position}`;
}
