import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from "react";
import { z } from "zod";
import { travik } from "../bridge/access";
import { TerminalPane, type LeaderboardCategory } from "../pane/TerminalPane";
import type { WorkstationRecord } from "../shell/views";
import { useLatest } from "../state/latest";
import { DictationIndicator } from "../voice/DictationIndicator";
import {
  maximizePane,
  minimizePane,
  minimumGridSize,
  nextDestination,
  paneBox,
  paneMinimumHeight,
  project,
  resizeColumns,
  resizeRow,
  restorePane,
  RESIZE_STEP,
  RESIZE_STEP_LARGE,
  swapPanes,
  unmaximizePane,
  type GridGeometry,
  type HorizontalDivider,
  type VerticalDivider,
} from "./layout";
import { gridTexts as T } from "./texts";
import { usePaneRoster } from "./usePaneRoster";
import "./grid.css";

export const MOVE_STATUS_ID = "terminal-grid-move-status";

const categoriesSchema = z.array(z.object({ id: z.string(), name: z.string() }));
const HIDDEN_BOX = { left: 0, top: 0, width: 0, height: 0 } as const;

type Divider = VerticalDivider | HorizontalDivider;
const dividerId = (d: Divider) => (d.orientation === "vertical" ? `vertical-${d.durableIndexA}-${d.durableIndexB}` : `horizontal-${d.durableColumnIndex}`);

interface ResizeSession {
  divider: Divider;
  pointerId: number;
  startCoordinate: number;
  startGeometry: GridGeometry;
  startKey: string;
  sizes: Measured;
  lastDelta: number;
  frame: number | null;
}

interface Measured {
  sizeA: number;
  sizeB: number;
  minA: number;
  minB: number;
}

interface PointerMove {
  source: string;
  pointerId: number;
  inventoryKey: string;
}

export interface WorkstationGridProps {
  workstation: WorkstationRecord;
  /** Only the shown view's grid holds the page's one move announcement region. */
  active: boolean;
  onCloseRequested: (source: string) => void;
}

/**
 * The grid of one open workstation: its live terminals as panes (the maestro first), laid out by the durable
 * placement rule, resizable by dividers, with minimize, maximize, restore and swapping by pointer or
 * keyboard. Hidden panes stay mounted so their terminals need no replay when they show again.
 */
export function WorkstationGrid({ workstation, active, onCloseRequested }: WorkstationGridProps) {
  const gridRef = useRef<HTMLDivElement>(null);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState("");
  const [moveMode, setMoveMode] = useState<{ source: string; destination: string } | null>(null);
  const [categories, setCategories] = useState<LeaderboardCategory[]>([]);
  const focusAfterRender = useRef<string | null>(null);

  const onRemoved = useCallback((id: string) => {
    setFocusedId((current) => (current === id ? null : current));
    setMoveMode((current) => (current !== null && (current.source === id || current.destination === id) ? null : current));
  }, []);
  const { roster, model, setLayout, setModel } = usePaneRoster(workstation.id, onRemoved);
  const modelRef = useLatest(model);

  useEffect(() => {
    let mounted = true;
    travik()
      .listLeaderboardCategories()
      .then(
        (answer) => {
          const parsed = categoriesSchema.safeParse(answer);
          if (mounted && parsed.success) setCategories(parsed.data);
        },
        () => {
          // Without categories a pane names its category by its id.
        },
      );
    return () => {
      mounted = false;
    };
  }, []);

  const projection = useMemo(() => project(model.grid, model.geometry, model.layout), [model.grid, model.geometry, model.layout]);
  const minimum = useMemo(() => minimumGridSize(projection, model.remembered), [projection, model.remembered]);
  const byId = useMemo(() => new Map(roster.map((d) => [d.id, d])), [roster]);
  const nameOf = (id: string) => byId.get(id)?.name ?? id;
  const nameOfRef = useLatest(nameOf);

  useLayoutEffect(() => {
    const selector = focusAfterRender.current;
    if (selector === null) return;
    focusAfterRender.current = null;
    gridRef.current?.closest(".workstation-view")?.querySelector<HTMLElement>(selector)?.focus();
  });

  // Pane callbacks; the buttons carry the pane's id.
  const idOf = (element: HTMLElement) => element.dataset.terminalId ?? "";
  const onPaneFocused = useCallback((id: string) => setFocusedId(id), []);
  const onPaneBlurred = useCallback((id: string) => setFocusedId((current) => (current === id ? null : current)), []);
  const onOrchestratorClose = useCallback(() => onCloseRequested("orchestrator-x"), [onCloseRequested]);
  const onMinimize = useCallback(
    (event: MouseEvent<HTMLButtonElement>) => {
      const id = idOf(event.currentTarget);
      setLayout((layout) => minimizePane(layout, id));
      focusAfterRender.current = `[data-panel-action="restore"][data-terminal-id="${CSS.escape(id)}"]`;
    },
    [setLayout],
  );
  const onMaximize = useCallback(
    (event: MouseEvent<HTMLButtonElement>) => {
      const id = idOf(event.currentTarget);
      const action = event.currentTarget.dataset.panelAction;
      setLayout((layout) => (action === "unmaximize" ? unmaximizePane(layout) : maximizePane(layout, id)));
    },
    [setLayout],
  );
  const restore = (id: string) => {
    setLayout((layout) => restorePane(layout, id));
    focusAfterRender.current = `[data-panel-move-handle="true"][data-terminal-id="${CSS.escape(id)}"]`;
  };

  // Moving panes with the pointer.
  const pointerMove = useRef<PointerMove | null>(null);
  const onHandlePointerDown = useCallback((event: PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0) return;
    const source = idOf(event.currentTarget);
    event.currentTarget.setPointerCapture(event.pointerId);
    pointerMove.current = { source, pointerId: event.pointerId, inventoryKey: modelRef.current.grid.inventoryKey };
    setAnnouncement(T.moving(source));
  }, [modelRef]);
  const onHandlePointerUp = useCallback(
    (event: PointerEvent<HTMLButtonElement>) => {
      const move = pointerMove.current;
      if (move === null || move.pointerId !== event.pointerId) return;
      pointerMove.current = null;
      if (event.currentTarget.hasPointerCapture(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
      const current = modelRef.current;
      // A move whose topology changed meanwhile, or whose source left, is dropped without a word.
      if (current.grid.inventoryKey !== move.inventoryKey || !current.layout.orderedTerminalIds.includes(move.source)) return;
      const target = document.elementFromPoint(event.clientX, event.clientY)?.closest<HTMLElement>(".terminal-pane")?.dataset.terminalId;
      if (target === undefined || target === move.source) {
        setAnnouncement(T.moveCancelled);
        return;
      }
      setLayout((layout) => swapPanes(layout, move.source, target));
      setAnnouncement(T.swapped);
    },
    [setLayout, modelRef],
  );
  const onHandlePointerCancel = useCallback((event: PointerEvent<HTMLButtonElement>) => {
    if (pointerMove.current === null || pointerMove.current.pointerId !== event.pointerId) return;
    pointerMove.current = null;
    setAnnouncement(T.moveCancelled);
  }, []);

  // Moving panes with the keyboard.
  const moveModeRef = useLatest(moveMode);
  const onHandleKeyDown = useCallback(
    (event: KeyboardEvent<HTMLButtonElement>) => {
      const id = idOf(event.currentTarget);
      const mode = moveModeRef.current;
      const confirm = event.key === "Enter" || event.key === " ";
      if (mode === null) {
        if (!confirm) return;
        event.preventDefault();
        setMoveMode({ source: id, destination: id });
        setAnnouncement(T.destination(nameOfRef.current(id)));
        return;
      }
      if (mode.source !== id) return;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        setMoveMode(null);
        setAnnouncement(T.moveCancelled);
      } else if (confirm) {
        event.preventDefault();
        setMoveMode(null);
        if (mode.destination === mode.source) {
          setAnnouncement(T.moveCancelled);
        } else {
          setLayout((layout) => swapPanes(layout, mode.source, mode.destination));
          setAnnouncement(T.swapped);
        }
      } else if (["ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown"].includes(event.key)) {
        event.preventDefault();
        const destination = nextDestination(modelRef.current.layout.orderedTerminalIds, mode.destination, event.key);
        if (destination === null) {
          setAnnouncement(T.noDestination);
          return;
        }
        setMoveMode({ source: mode.source, destination });
        setAnnouncement(T.destination(nameOfRef.current(destination)));
      }
    },
    [setLayout, modelRef, moveModeRef, nameOfRef],
  );
  // Resizing.
  const paneElement = (id: string) => gridRef.current?.querySelector<HTMLElement>(`.terminal-pane[data-terminal-id="${CSS.escape(id)}"]`) ?? null;
  const firstVisibleIn = (column: number) => projection.panes.find((p) => p.durableColumnIndex === column)?.terminalId;

  const measure = (divider: Divider): Measured | null => {
    if (divider.orientation === "vertical") {
      const a = firstVisibleIn(divider.durableIndexA);
      const b = firstVisibleIn(divider.durableIndexB);
      const widthA = a === undefined ? 0 : (paneElement(a)?.getBoundingClientRect().width ?? 0);
      const widthB = b === undefined ? 0 : (paneElement(b)?.getBoundingClientRect().width ?? 0);
      if (!(widthA > 0 && widthB > 0)) return null;
      return { sizeA: widthA, sizeB: widthB, minA: 320, minB: 320 };
    }
    const inColumn = projection.panes.filter((p) => p.durableColumnIndex === divider.durableColumnIndex);
    const top = inColumn.find((p) => p.durableRowIndex === 0);
    const bottom = inColumn.find((p) => p.durableRowIndex === 1);
    const elementA = top === undefined ? null : paneElement(top.terminalId);
    const elementB = bottom === undefined ? null : paneElement(bottom.terminalId);
    if (elementA === null || elementB === null) return null;
    const sizeA = elementA.getBoundingClientRect().height;
    const sizeB = elementB.getBoundingClientRect().height;
    if (!(sizeA > 0 && sizeB > 0)) return null;
    const minA = measuredMinimum(elementA);
    const minB = measuredMinimum(elementB);
    const column = divider.durableColumnIndex;
    setModel((current) => ({ ...current, remembered: new Map(current.remembered).set(column, { top: minA, bottom: minB }) }));
    return { sizeA, sizeB, minA, minB };
  };

  const applyResize = (divider: Divider, geometry: GridGeometry, startKey: string, sizes: Measured, delta: number) => {
    const current = modelRef.current;
    const outcome =
      divider.orientation === "vertical"
        ? resizeColumns({ grid: current.grid, geometry, startInventoryKey: startKey, indexA: divider.durableIndexA, indexB: divider.durableIndexB, sizeA: sizes.sizeA, sizeB: sizes.sizeB, delta })
        : resizeRow({ grid: current.grid, geometry, startInventoryKey: startKey, column: divider.durableColumnIndex, ...sizes, delta });
    if (outcome.outcome === "applied") setModel((m) => ({ ...m, geometry: outcome.geometry }));
    return outcome.outcome;
  };

  const session = useRef<ResizeSession | null>(null);
  const endResize = (element?: HTMLElement) => {
    const s = session.current;
    if (s === null) return;
    if (s.frame !== null) cancelAnimationFrame(s.frame);
    session.current = null;
    if (element?.hasPointerCapture(s.pointerId)) element.releasePointerCapture(s.pointerId);
  };
  const applySession = () => {
    const s = session.current;
    if (s === null) return;
    s.frame = null;
    if (applyResize(s.divider, s.startGeometry, s.startKey, s.sizes, s.lastDelta) === "cancelled") endResize();
  };
  // A change of topology during a pointer resize cancels it.
  useEffect(() => {
    if (session.current !== null && session.current.startKey !== model.grid.inventoryKey) applySession();
  });

  const onDividerPointerDown = (divider: Divider) => (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    endResize(event.currentTarget);
    event.currentTarget.setPointerCapture(event.pointerId);
    const sizes = measure(divider);
    if (sizes === null) {
      event.currentTarget.releasePointerCapture(event.pointerId);
      return;
    }
    session.current = {
      divider,
      pointerId: event.pointerId,
      startCoordinate: divider.orientation === "vertical" ? event.clientX : event.clientY,
      startGeometry: modelRef.current.geometry,
      startKey: modelRef.current.grid.inventoryKey,
      sizes,
      lastDelta: 0,
      frame: null,
    };
  };
  const onDividerPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const s = session.current;
    if (s === null || s.pointerId !== event.pointerId) return;
    s.lastDelta = (s.divider.orientation === "vertical" ? event.clientX : event.clientY) - s.startCoordinate;
    if (s.frame === null) s.frame = requestAnimationFrame(applySession);
  };
  const onDividerPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const s = session.current;
    if (s === null || s.pointerId !== event.pointerId) return;
    if (s.frame !== null) cancelAnimationFrame(s.frame);
    applySession();
    endResize(event.currentTarget);
  };
  const onDividerPointerCancel = (event: PointerEvent<HTMLDivElement>) => endResize(event.currentTarget);
  const onDividerKeyDown = (divider: Divider) => (event: KeyboardEvent<HTMLDivElement>) => {
    const keys = divider.orientation === "vertical" ? ["ArrowLeft", "ArrowRight"] : ["ArrowUp", "ArrowDown"];
    const direction = event.key === keys[0] ? -1 : event.key === keys[1] ? 1 : 0;
    if (direction === 0) return;
    event.preventDefault();
    const sizes = measure(divider);
    if (sizes === null) return;
    const step = event.shiftKey ? RESIZE_STEP_LARGE : RESIZE_STEP;
    applyResize(divider, modelRef.current.geometry, modelRef.current.grid.inventoryKey, sizes, direction * step);
  };

  const dividers: Divider[] = [...projection.verticalDividers, ...projection.horizontalDividers];
  const visibleById = new Map(projection.panes.map((p) => [p.terminalId, p]));
  const placementOf = (id: string) => model.grid.placements.find((p) => p.terminalId === id);
  const minimized = model.layout.minimizedTerminalIds;
  const workspaceLine =
    workstation.workspaceMode === "git-worktree"
      ? T.workspaceGit(String(workstation.worktreeBranch ?? ""), String(workstation.baseBranch ?? ""))
      : T.workspacePlain;

  return (
    <div className="workstation-grid-view">
      <div className="workstation-workspace-line">
        <span className="workstation-workspace-chip">{workspaceLine}</span>
      </div>
      <div className="workstation-grid-scroll">
        <div
          ref={gridRef}
          className="workstation-grid"
          role="group"
          aria-label={T.gridLabel(workstation.name)}
          style={{ minWidth: minimum.width, minHeight: minimum.height }}
          data-inventory-key={model.grid.inventoryKey}
        >
          {roster
            .filter((d) => model.layout.orderedTerminalIds.includes(d.id))
            .map((descriptor) => {
              const shown = visibleById.get(descriptor.id);
              const placement = placementOf(descriptor.id);
              return (
                <TerminalPane
                  key={descriptor.id}
                  descriptor={descriptor}
                  leaderboardCategories={categories}
                  isFocused={focusedId === descriptor.id}
                  onTerminalFocused={onPaneFocused}
                  onTerminalBlurred={onPaneBlurred}
                  onOrchestratorCloseRequested={onOrchestratorClose}
                  isVisible={shown !== undefined}
                  isMaximized={shown?.maximized ?? false}
                  isMoveModeActive={moveMode?.source === descriptor.id}
                  isMoveDestination={moveMode !== null && moveMode.destination === descriptor.id && moveMode.source !== descriptor.id}
                  paneStyle={shown === undefined ? HIDDEN_BOX : paneBox(shown.rectangle)}
                  durableColumnIndex={shown?.durableColumnIndex ?? placement?.columnIndex ?? 0}
                  durableRowIndex={shown?.durableRowIndex ?? placement?.rowIndex ?? 0}
                  moveStatusId={MOVE_STATUS_ID}
                  onMinimizeRequest={onMinimize}
                  onMaximizeRequest={onMaximize}
                  onMoveHandlePointerDown={onHandlePointerDown}
                  onMoveHandlePointerUp={onHandlePointerUp}
                  onMoveHandlePointerCancel={onHandlePointerCancel}
                  onMoveHandleKeyDown={onHandleKeyDown}
                />
              );
            })}
          {dividers.map((divider) => {
            const vertical = divider.orientation === "vertical";
            const percent = vertical ? divider.leftPercent : divider.topPercent;
            return (
              <div
                key={dividerId(divider)}
                className={`workstation-divider workstation-divider-${divider.orientation}`}
                role="separator"
                tabIndex={0}
                aria-orientation={divider.orientation}
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={Math.round(percent)}
                aria-label={vertical ? T.columnsDivider(divider.durableIndexA, divider.durableIndexB) : T.rowsDivider(divider.durableColumnIndex)}
                data-divider-id={dividerId(divider)}
                data-durable-index-a={divider.durableIndexA}
                data-durable-index-b={divider.durableIndexB}
                style={
                  vertical
                    ? { left: `${divider.leftPercent}%` }
                    : { left: `${divider.leftPercent}%`, width: `${divider.widthPercent}%`, top: `${divider.topPercent}%` }
                }
                onPointerDown={onDividerPointerDown(divider)}
                onPointerMove={onDividerPointerMove}
                onPointerUp={onDividerPointerUp}
                onPointerCancel={onDividerPointerCancel}
                onKeyDown={onDividerKeyDown(divider)}
              />
            );
          })}
        </div>
      </div>
      {minimized.length > 0 && (
        <section className="workstation-tray" aria-label={T.trayLabel}>
          <span className="workstation-tray-label label">{minimized.length === 1 ? T.trayOne : T.trayMany}</span>
          {model.layout.orderedTerminalIds
            .filter((id) => minimized.includes(id))
            .map((id) => (
              <button
                key={id}
                type="button"
                className="workstation-tray-button button button-secondary button-small"
                aria-label={T.restore(nameOf(id))}
                data-terminal-id={id}
                data-panel-action="restore"
                onClick={() => restore(id)}
              >
                {nameOf(id)}
              </button>
            ))}
        </section>
      )}
      <DictationIndicator focusedTerminalId={focusedId} active={active} />
      {active && (
        <p id={MOVE_STATUS_ID} className="visually-hidden" role="status" aria-live="polite">
          {announcement}
        </p>
      )}
    </div>
  );
}

/** A pane's minimum height from its rendered chrome and its terminal's text rows. */
function measuredMinimum(pane: HTMLElement): number {
  const viewport = pane.querySelector<HTMLElement>(".terminal-pane-viewport");
  const emulator = pane.querySelector<HTMLElement>("[data-row-height]");
  const paneHeight = pane.getBoundingClientRect().height;
  const viewportHeight = viewport?.getBoundingClientRect().height ?? 0;
  const style = viewport === null ? null : getComputedStyle(viewport);
  const padding = style === null ? 0 : parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
  const rowHeight = emulator === null ? null : Number(emulator.dataset.rowHeight);
  return paneMinimumHeight(paneHeight, viewportHeight, rowHeight !== null && Number.isFinite(rowHeight) ? rowHeight : null, padding);
}
