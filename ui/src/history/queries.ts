import { useSuspenseQueries, useSuspenseQuery } from "@tanstack/react-query";
import { travik } from "../bridge/access";
import { readAnswer } from "../state/holder";
import { localDay } from "./formats";
import {
  projectListKey,
  projectListSchema,
  reportKey,
  reportSchema,
  summariseToday,
  type HistoryFilter,
  type HistoryProject,
  type HistoryReport,
  type TodaySummary,
} from "./model";

const readReport = async (filter: HistoryFilter): Promise<HistoryReport> =>
  readAnswer(reportSchema, await travik().getProjectHistoryReport(filter), "project_history_report");

const readProjects = async (): Promise<HistoryProject[]> =>
  readAnswer(projectListSchema, await travik().listProjectHistoryProjects(), "project_history_projects");

export function useProjectList(): HistoryProject[] {
  return useSuspenseQuery({ queryKey: projectListKey, queryFn: readProjects }).data;
}

export function useReport(filter: HistoryFilter): HistoryReport {
  return useSuspenseQuery({ queryKey: reportKey(filter), queryFn: () => readReport(filter) }).data;
}

/**
 * Today's activity across every project: the project list, then one report per project for today, all read
 * at once. Equal filters are shared with the home's history through the query cache.
 */
export function useTodaySummary(): TodaySummary & { today: string } {
  const today = localDay(new Date());
  const projects = useProjectList();
  const reports = useSuspenseQueries({
    queries: projects.map((project) => {
      const filter = { project: project.folderPath, day: today };
      return { queryKey: reportKey(filter), queryFn: () => readReport(filter) };
    }),
  });
  return { ...summariseToday(reports.map((r) => r.data), today), today };
}
