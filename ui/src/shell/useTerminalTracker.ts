import { useEffect, useState } from "react";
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

function isDescriptor(value: unknown): value is TerminalLike {
  return typeof value === "object" && value !== null && typeof (value as { id?: unknown }).id === "string";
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
        const listed = answer.filter(isDescriptor);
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
    const offStatus = bridge.onTerminalStatus(({ descriptor }) => {
      if (!live || !isDescriptor(descriptor)) return;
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
      if (!live || typeof payload !== "object" || payload === null) return;
      const { workstationId, stalledPanels: panels } = payload as { workstationId?: unknown; stalledPanels?: unknown };
      if (typeof workstationId !== "string") return;
      setStalledPanels((current) => {
        const next = new Map(current);
        if (Array.isArray(panels) && panels.length > 0) next.set(workstationId, panels);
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
