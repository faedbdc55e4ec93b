import { useCallback, useEffect, useRef, useState } from "react";
import type { z } from "zod";
import type { Unsubscribe } from "../../bridge/bridge";
import { readAnswer } from "../../state/holder";
import { useLatest } from "../../state/latest";
import { failureText, useMounted } from "./answers";

/**
 * A catalogue the core keeps and announces with a change event (the skills, the MCP servers): page memory
 * that loads on mount and on every retry, follows the event, and changes entries optimistically.
 *
 * Ordering: an event is newer than any list answer still on its way, so once an event arrived during a load
 * that load's answer is dropped. A reload or leaving the page drops the answers of earlier loads.
 */
export interface EventCatalogueOptions<Entry extends { id: string; enabled: boolean }> {
  schema: z.ZodType<Entry[]>;
  list: () => Promise<unknown>;
  subscribe: (handler: (payload: unknown) => void) => Unsubscribe;
  /** The change event's payload, read down to its list. */
  eventSchema: z.ZodType<Entry[]>;
  setEnabled: (id: string, enabled: boolean) => Promise<unknown>;
  loadFailed: string;
  saveFailed: string;
}

export interface EventCatalogue<Entry> {
  entries: Entry[];
  isLoading: boolean;
  errorMessage: string | null;
  pendingIds: ReadonlySet<string>;
  reload: () => void;
  setEnabled: (id: string, enabled: boolean) => void;
  /**
   * Runs a change whose answer is the whole list (an install, a removal): clears the error, marks `pendingId`
   * while it runs, and answers whether it succeeded.
   */
  change: (call: () => Promise<unknown>, failed: string, pendingId?: string) => Promise<boolean>;
}

export function useEventCatalogue<Entry extends { id: string; enabled: boolean }>(
  options: EventCatalogueOptions<Entry>,
): EventCatalogue<Entry> {
  const [entries, setEntries] = useState<Entry[]>([]);
  const [isLoading, setLoading] = useState(true);
  const [errorMessage, setError] = useState<string | null>(null);
  const [pendingIds, setPending] = useState<ReadonlySet<string>>(new Set());
  const [reloads, setReloads] = useState(0);
  const current = useRef<Entry[]>([]);
  const optionsRef = useLatest(options);
  const mounted = useMounted();

  const show = useCallback((list: Entry[]) => {
    current.current = list;
    setEntries(list);
  }, []);

  const mark = useCallback((id: string, pending: boolean) => {
    setPending((ids) => {
      const next = new Set(ids);
      if (pending) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);

  useEffect(() => {
    const { schema, list, subscribe, eventSchema, loadFailed } = optionsRef.current;
    let live = true;
    let eventArrived = false;
    const unsubscribe = subscribe((payload) => {
      if (!live) return;
      const parsed = eventSchema.safeParse(payload);
      if (!parsed.success) return;
      eventArrived = true;
      show(parsed.data);
      setLoading(false);
    });
    list()
      .then((answer) => {
        if (live && !eventArrived) show(readAnswer(schema, answer, "the list"));
      })
      .catch((error: unknown) => {
        if (live) setError(failureText(error, loadFailed));
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
      unsubscribe();
    };
  }, [reloads, show, optionsRef]);

  const reload = useCallback(() => {
    setLoading(true);
    setError(null);
    setReloads((n) => n + 1);
  }, []);

  const setEnabled = useCallback(
    (id: string, enabled: boolean) => {
      const { schema, saveFailed } = optionsRef.current;
      const remembered = current.current;
      show(remembered.map((entry) => (entry.id === id ? { ...entry, enabled } : entry)));
      mark(id, true);
      setError(null);
      optionsRef.current
        .setEnabled(id, enabled)
        .then((answer) => {
          if (mounted.current) show(readAnswer(schema, answer, "the switch"));
        })
        .catch((error: unknown) => {
          if (!mounted.current) return;
          show(remembered);
          setError(failureText(error, saveFailed));
        })
        .finally(() => {
          if (mounted.current) mark(id, false);
        });
    },
    [mark, mounted, show, optionsRef],
  );

  const change = useCallback(
    async (call: () => Promise<unknown>, failed: string, pendingId?: string): Promise<boolean> => {
      if (pendingId !== undefined) mark(pendingId, true);
      setError(null);
      try {
        const list = readAnswer(optionsRef.current.schema, await call(), "the change");
        if (mounted.current) show(list);
        return true;
      } catch (error) {
        if (mounted.current) setError(failureText(error, failed));
        return false;
      } finally {
        if (pendingId !== undefined && mounted.current) mark(pendingId, false);
      }
    },
    [mark, mounted, show, optionsRef],
  );

  return { entries, isLoading, errorMessage, pendingIds, reload, setEnabled, change };
}
