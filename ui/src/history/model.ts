import { z } from "zod";
import { localDay } from "./formats";

/**
 * The core's history answers, with the keys the page reads; other keys are dropped. An answer that lacks one
 * of them fails its read, which the section shows as a failure.
 */
const count = z.number();
const countOrNull = z.number().nullable();

const totalsSchema = z.object({
  taskCount: count,
  agentCount: count,
  commitCount: count,
  inputTokens: count,
  cachedInputTokens: count,
  outputTokens: count,
  totalTokens: count,
  elapsedSeconds: count,
  costUsd: countOrNull,
  unpricedTaskCount: count,
});

const projectSchema = z.object({
  folderPath: z.string(),
  name: z.string(),
  kind: z.string(),
  lastActivityAt: z.string().nullable(),
  totals: z.object({ elapsedSeconds: count, totalTokens: count, costUsd: countOrNull }),
});

export const projectListSchema = z.array(projectSchema);

const commitFileSchema = z.object({
  changeType: z.string(),
  path: z.string(),
  insertions: countOrNull,
  deletions: countOrNull,
});

const commitSchema = z.object({
  sha: z.string(),
  subject: z.string(),
  authorName: z.string().nullable(),
  authoredAt: z.string().nullable(),
  diff: z.object({ filesChanged: countOrNull, insertions: countOrNull, deletions: countOrNull }).nullable(),
  files: z.array(commitFileSchema),
});

const taskSchema = z.object({
  taskId: z.string(),
  panelName: z.string(),
  outcome: z.string(),
  text: z.string(),
  elapsedSeconds: count,
  inputTokens: count,
  cachedInputTokens: count,
  outputTokens: count,
  totalTokens: count,
  costUsd: countOrNull,
  models: z.array(z.string()),
  commits: z.array(commitSchema),
});

const requestSchema = z.object({
  requestId: z.string().nullable().optional(),
  requestedAt: z.string(),
  summary: z.string(),
  totals: totalsSchema,
  tasks: z.array(taskSchema),
});

const daySchema = z.object({ day: z.string(), totals: totalsSchema, requests: z.array(requestSchema) });

export const reportSchema = z.object({ projectKey: z.string(), days: z.array(daySchema) });

export type HistoryTotals = z.infer<typeof totalsSchema>;
export type HistoryProject = z.infer<typeof projectSchema>;
export type HistoryCommitFile = z.infer<typeof commitFileSchema>;
export type HistoryCommit = z.infer<typeof commitSchema>;
export type HistoryTask = z.infer<typeof taskSchema>;
export type HistoryRequest = z.infer<typeof requestSchema>;
export type HistoryDay = z.infer<typeof daySchema>;
export type HistoryReport = z.infer<typeof reportSchema>;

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
