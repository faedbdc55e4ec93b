import { useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { z } from "zod";
import { travik } from "../bridge/access";
import { panelTaskListSchema, panelTaskSchema, upsertPanelTask, type PanelTask } from "./rail-model";

/**
 * The panel tasks of a workstation as the page caches them: one read through `panel_task_list`, kept
 * current by "panel-task:changed". The conductor rail and the office share the cached list.
 */

export const panelTasksKey = (workstationId: string) => ["panelTasks", "list", workstationId] as const;

export const panelTasksQuery = (workstationId: string) => ({
  queryKey: panelTasksKey(workstationId),
  queryFn: async (): Promise<PanelTask[]> => panelTaskListSchema.parse(await travik().listPanelTasks({ workstationId })),
});

const panelTaskChangedSchema = z.object({ workstationId: z.string(), panel: panelTaskSchema });

/** Puts each changed record of this workstation into its cached list, in place or at the end. */
export function usePanelTaskUpdates(workstationId: string): void {
  const queryClient = useQueryClient();
  useEffect(
    () =>
      travik().onPanelTaskChanged((payload) => {
        const parsed = panelTaskChangedSchema.safeParse(payload);
        if (!parsed.success || parsed.data.workstationId !== workstationId) return;
        queryClient.setQueryData<PanelTask[]>(panelTasksKey(workstationId), (list) =>
          list === undefined ? list : upsertPanelTask(list, parsed.data.panel),
        );
      }),
    [queryClient, workstationId],
  );
}
