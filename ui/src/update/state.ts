import { useQueryClient, useSuspenseQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useState } from "react";
import { travik } from "../bridge/access";
import { parseDownloadAnswer, parseUpdateStatus, type DownloadAnswer, type UpdateStatus } from "./model";

export const updateStatusKey = ["app-update", "status"] as const;

/**
 * The update state holder the notice and the bell share: the one cached status (read once, replaced by
 * "app-update:changed" and by check answers), the check in flight, and the last download answer.
 */
export function useUpdateState(): {
  status: UpdateStatus | null;
  checking: boolean;
  check: () => void;
  lastDownload: DownloadAnswer | null;
  download: () => void;
} {
  const queryClient = useQueryClient();
  const { data: status } = useSuspenseQuery({
    queryKey: updateStatusKey,
    queryFn: async () => parseUpdateStatus(await travik().getAppUpdate()),
    staleTime: Infinity,
  });
  const [checking, setChecking] = useState(false);
  const [lastDownload, setLastDownload] = useState<DownloadAnswer | null>(null);

  useEffect(
    () =>
      travik().onAppUpdateChanged((payload) => {
        const next = parseUpdateStatus(payload);
        if (next !== null) queryClient.setQueryData(updateStatusKey, next);
      }),
    [queryClient],
  );

  const check = useCallback(() => {
    setChecking(true);
    travik()
      .checkAppUpdate()
      .then(
        (answer) => {
          const next = parseUpdateStatus(answer);
          if (next !== null) queryClient.setQueryData(updateStatusKey, next);
        },
        () => undefined,
      )
      .finally(() => setChecking(false));
  }, [queryClient]);

  const download = useCallback(() => {
    travik()
      .openAppUpdateDownload()
      .then(
        (answer) => {
          const parsed = parseDownloadAnswer(answer);
          if (parsed !== null) setLastDownload(parsed);
        },
        () => undefined,
      );
  }, []);

  return { status, checking, check, lastDownload, download };
}
