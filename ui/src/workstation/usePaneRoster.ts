import { useCallback, useEffect, useRef, useState } from "react";
import { travik } from "../bridge/access";
import { readDescriptor, readDescriptors, type TerminalDescriptor } from "../pane/descriptor";
import { useLatest } from "../state/latest";
import { applyLayout, EMPTY_GRID_MODEL, reconcileLayout, type GridModel, type PanelLayoutState } from "./layout";
import { initialRoster, isLive, removeFromRoster, upsertRoster } from "./roster";
import { gridTexts as T } from "./texts";

export const FORCED_CLEANUP_MS = 750;

export interface RosterState {
  roster: TerminalDescriptor[];
  model: GridModel;
}

const EMPTY: RosterState = { roster: [], model: EMPTY_GRID_MODEL };

function withRoster(state: RosterState, roster: TerminalDescriptor[]): RosterState {
  return { roster, model: applyLayout(state.model, reconcileLayout(state.model.layout, roster.map((d) => d.id))) };
}

/**
 * The live terminals of one workstation and the grid model laid out from them: read with `terminal_list`
 * when the view gets its workstation, then kept by status events and removed stream items. A pane whose
 * terminal left is taken away at once, and again after 750 ms (with a warning) if it is still in the page.
 */
export function usePaneRoster(workstationId: string, onRemoved: (terminalId: string) => void) {
  const [state, setState] = useState<RosterState>(EMPTY);
  // Another workstation's panes start empty until its list arrives.
  const [rosterOf, setRosterOf] = useState(workstationId);
  if (rosterOf !== workstationId) {
    setRosterOf(workstationId);
    setState(EMPTY);
  }
  const stateRef = useLatest(state);
  const workstationRef = useLatest(workstationId);
  const onRemovedRef = useLatest(onRemoved);
  const cleanups = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  // Descriptors that arrived while the list was being read: they are newer than the list may be.
  const whileListing = useRef<TerminalDescriptor[] | null>(null);

  const removeNow = useCallback((id: string) => {
    setState((current) => (current.roster.some((d) => d.id === id) || current.model.layout.orderedTerminalIds.includes(id) ? withRoster(current, removeFromRoster(current.roster, id)) : current));
    onRemovedRef.current(id);
  }, [onRemovedRef]);

  const requestRemoval = useCallback(
    (id: string, reason: string) => {
      removeNow(id);
      if (cleanups.current.has(id)) return;
      cleanups.current.set(
        id,
        setTimeout(() => {
          cleanups.current.delete(id);
          if (document.querySelector(`[data-terminal-id="${CSS.escape(id)}"]`) === null) return;
          console.warn(T.forcedCleanup(id, reason));
          removeNow(id);
        }, FORCED_CLEANUP_MS),
      );
    },
    [removeNow],
  );

  const acceptDescriptor = useCallback(
    (descriptor: TerminalDescriptor) => {
      if (!isLive(descriptor)) {
        requestRemoval(descriptor.id, descriptor.status);
        return;
      }
      const pending = cleanups.current.get(descriptor.id);
      if (pending !== undefined) {
        clearTimeout(pending);
        cleanups.current.delete(descriptor.id);
      }
      setState((current) => withRoster(current, upsertRoster(current.roster, descriptor)));
    },
    [requestRemoval],
  );

  // The list, whenever the workstation changes.
  useEffect(() => {
    whileListing.current = [];
    let current = true;
    travik()
      .listTerminals({ workstationId })
      .then(readDescriptors, () => [])
      .then((listed) => {
        if (!current) return;
        const later = whileListing.current ?? [];
        whileListing.current = null;
        let roster = initialRoster(listed.filter((d) => d.workstationId === undefined || d.workstationId === workstationId));
        for (const descriptor of later) roster = isLive(descriptor) ? upsertRoster(roster, descriptor) : removeFromRoster(roster, descriptor.id);
        setState(withRoster(EMPTY, roster));
      });
    return () => {
      current = false;
    };
  }, [workstationId]);

  // One subscription each for the view's life; they compare with the current workstation.
  useEffect(() => {
    const bridge = travik();
    const offStatus = bridge.onTerminalStatus((payload) => {
      const descriptor = readDescriptor(payload.descriptor);
      if (descriptor === null || descriptor.workstationId !== workstationRef.current) return;
      whileListing.current?.push(descriptor);
      acceptDescriptor(descriptor);
    });
    const offRemoved = bridge.onTerminalRemoved((event) => {
      const ours =
        event.workstationId !== undefined
          ? event.workstationId === workstationRef.current
          : stateRef.current.roster.some((d) => d.id === event.terminalId);
      if (!ours) return;
      requestRemoval(event.terminalId, "removed-event");
    });
    const timers = cleanups.current;
    return () => {
      offStatus();
      offRemoved();
      for (const timer of timers.values()) clearTimeout(timer);
      timers.clear();
    };
  }, [acceptDescriptor, requestRemoval, stateRef, workstationRef]);

  const setLayout = useCallback((change: (layout: PanelLayoutState) => PanelLayoutState) => {
    setState((current) => ({ ...current, model: applyLayout(current.model, change(current.model.layout)) }));
  }, []);

  const setModel = useCallback((change: (model: GridModel) => GridModel) => {
    setState((current) => ({ ...current, model: change(current.model) }));
  }, []);

  return { roster: state.roster, model: state.model, setLayout, setModel };
}
