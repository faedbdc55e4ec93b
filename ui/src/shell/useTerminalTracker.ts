import { useEffect, useState } from "react";
import { z } from "zod";
import { travik } from "../bridge/access";
import type { TerminalLike } from "./activity";

export interface TerminalTracker {
  /** Every terminal the shell knows, in the order they appeared. */
  terminals: TerminalLike[];
  /** Local time in milliseconds of each terminal's last status event. */
  signsOfLife: ReadonlyMap<string, number>;
  /** Stalled panels per workstation id; a workstation without stalled panels has no entry. */
  stalledPanels: ReadonlyMap<string, unknown[]>;
}

/** A terminal descriptor as the tracker keeps it: its id and status, every other key as it came. */
const terminalSchema = z.looseObject({
  id: z.string(),
  status: z.string(),
  workstationId: z.string().nullable().optional().catch(undefined),
});

/** The "panel-stall:changed" payload; anything but a non-empty list of stalled panels clears the workstation. */
const stallSchema = z.object({ workstationId: z.string(), stalledPanels: z.array(z.unknown()).catch([]) });

function readTerminal(value: unknown): TerminalLike | null {
  const parsed = terminalSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

/**
 * Follows the shell's terminals for the work window: one list at start, then status and removal events and
 * the core's stalled-panel signals. Answers that arrive after unmounting are dropped.
 */
export function useTerminalTracker(): TerminalTracker {
  const [terminals, setTerminals] = useState<TerminalLike[]>([]);
  const [signsOfLife, setSignsOfLife] = useState<ReadonlyMap<string, number>>(new Map());
  const [stalledPanels, setStalledPanels] = useState<ReadonlyMap<string, unknown[]>>(new Map());

  useEffect(() => {
    let live = true;
    const bridge = travik();
    bridge.listTerminals().then(
      (answer) => {
        if (!live || !Array.isArray(answer)) return;
        const listed = answer.map(readTerminal).filter((t) => t !== null);
        // Events may have arrived before the list: they are newer, so they win.
        setTerminals((current) => {
          const known = new Set(current.map((t) => t.id));
          return [...listed.filter((t) => !known.has(t.id)), ...current];
        });
      },
      () => {
        // The tracker then starts empty and fills from events.
      },
    );
    const offStatus = bridge.onTerminalStatus((event) => {
      const descriptor = readTerminal(event.descriptor);
      if (!live || descriptor === null) return;
      setTerminals((current) =>
        current.some((t) => t.id === descriptor.id)
          ? current.map((t) => (t.id === descriptor.id ? descriptor : t))
          : [...current, descriptor],
      );
      setSignsOfLife((current) => new Map(current).set(descriptor.id, Date.now()));
    });
    const offRemoved = bridge.onTerminalRemoved(({ terminalId }) => {
      if (!live) return;
      setTerminals((current) => current.filter((t) => t.id !== terminalId));
      setSignsOfLife((current) => {
        const next = new Map(current);
        next.delete(terminalId);
        return next;
      });
    });
    const offStall = bridge.onPanelStallChanged((payload) => {
      const stall = stallSchema.safeParse(payload);
      if (!live || !stall.success) return;
      const { workstationId, stalledPanels: panels } = stall.data;
      setStalledPanels((current) => {
        const next = new Map(current);
        if (panels.length > 0) next.set(workstationId, panels);
        else next.delete(workstationId);
        return next;
      });
    });
    return () => {
      live = false;
      offStatus();
      offRemoved();
      offStall();
    };
  }, []);

  return { terminals, signsOfLife, stalledPanels };
}
