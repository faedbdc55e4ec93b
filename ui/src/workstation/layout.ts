/**
 * The workstation grid's pure rules: the layout state, the durable placement of every pane, the geometry
 * (column and row weights), what is drawn (the projection), the pane boxes, the grid's minimum size, and the
 * resizing and moving arithmetic. The view measures the page and applies these.
 */

export const MIN_PANE_WIDTH = 320;
export const MIN_PANE_HEIGHT = 236;
export const PANE_GAP = 14;
export const DIVIDER_THICKNESS = 8;
export const RESIZE_STEP = 8;
export const RESIZE_STEP_LARGE = 32;
export const MIN_TERMINAL_ROWS = 12;

const MIN_COLUMN_SPAN = MIN_PANE_WIDTH + PANE_GAP;
const MIN_ROW_SPAN = MIN_PANE_HEIGHT + PANE_GAP;

export interface PanelLayoutState {
  orderedTerminalIds: readonly string[];
  minimizedTerminalIds: readonly string[];
  maximizedTerminalId: string | null;
}

export const EMPTY_LAYOUT: PanelLayoutState = { orderedTerminalIds: [], minimizedTerminalIds: [], maximizedTerminalId: null };

/** Duplicates go (the first stays); minimized ids must be ordered; the maximized id must be ordered and shown. */
export function normaliseLayout(state: PanelLayoutState): PanelLayoutState {
  const ordered = Array.from(new Set(state.orderedTerminalIds));
  const known = new Set(ordered);
  const minimized = Array.from(new Set(state.minimizedTerminalIds)).filter((id) => known.has(id));
  const maximized =
    state.maximizedTerminalId !== null && known.has(state.maximizedTerminalId) && !minimized.includes(state.maximizedTerminalId)
      ? state.maximizedTerminalId
      : null;
  return { orderedTerminalIds: ordered, minimizedTerminalIds: minimized, maximizedTerminalId: maximized };
}

/**
 * The layout for a new roster: ids already ordered keep their order, new ones are appended in roster order,
 * and ids that left the roster leave every list.
 */
export function reconcileLayout(state: PanelLayoutState, rosterIds: readonly string[]): PanelLayoutState {
  const present = new Set(rosterIds);
  const kept = state.orderedTerminalIds.filter((id) => present.has(id));
  const keptSet = new Set(kept);
  return normaliseLayout({
    orderedTerminalIds: [...kept, ...rosterIds.filter((id) => !keptSet.has(id))],
    minimizedTerminalIds: state.minimizedTerminalIds.filter((id) => present.has(id)),
    maximizedTerminalId: state.maximizedTerminalId !== null && present.has(state.maximizedTerminalId) ? state.maximizedTerminalId : null,
  });
}

export function minimizePane(state: PanelLayoutState, id: string): PanelLayoutState {
  const s = normaliseLayout(state);
  if (!s.orderedTerminalIds.includes(id) || s.minimizedTerminalIds.includes(id)) return s;
  return {
    ...s,
    minimizedTerminalIds: [...s.minimizedTerminalIds, id],
    maximizedTerminalId: s.maximizedTerminalId === id ? null : s.maximizedTerminalId,
  };
}

export function maximizePane(state: PanelLayoutState, id: string): PanelLayoutState {
  const s = normaliseLayout(state);
  return normaliseLayout({ ...s, minimizedTerminalIds: s.minimizedTerminalIds.filter((m) => m !== id), maximizedTerminalId: id });
}

export function unmaximizePane(state: PanelLayoutState): PanelLayoutState {
  return { ...normaliseLayout(state), maximizedTerminalId: null };
}

export function restorePane(state: PanelLayoutState, id: string): PanelLayoutState {
  const s = normaliseLayout(state);
  return { ...s, minimizedTerminalIds: s.minimizedTerminalIds.filter((m) => m !== id) };
}

/** Exchanges two panes' places in the order (and so their slots); an unknown or equal id changes nothing. */
export function swapPanes(state: PanelLayoutState, a: string, b: string): PanelLayoutState {
  const s = normaliseLayout(state);
  const i = s.orderedTerminalIds.indexOf(a);
  const j = s.orderedTerminalIds.indexOf(b);
  if (i < 0 || j < 0 || i === j) return s;
  const ordered = [...s.orderedTerminalIds];
  ordered[i] = b;
  ordered[j] = a;
  return { ...s, orderedTerminalIds: ordered };
}

/** Where a keyboard move's destination goes on an arrow key: one pane back or on, without wrapping. */
export function nextDestination(ordered: readonly string[], current: string, key: string): string | null {
  const index = ordered.indexOf(current);
  if (index < 0) return ordered[0] ?? null;
  const step = key === "ArrowLeft" || key === "ArrowUp" ? -1 : key === "ArrowRight" || key === "ArrowDown" ? 1 : 0;
  return ordered[Math.min(ordered.length - 1, Math.max(0, index + step))] ?? null;
}

export interface Placement {
  terminalId: string;
  columnIndex: number;
  rowIndex: 0 | 1;
  rowSpan: 1 | 2;
}

export interface DurableGrid {
  placements: readonly Placement[];
  columnCount: number;
  /** The placements as JSON text: identifies the topology. */
  inventoryKey: string;
}

/** The slot of the pane at position i of the order. */
export function slotOf(i: number): { column: number; row: 0 | 1 } {
  if (i === 0) return { column: 0, row: 0 };
  if (i === 1) return { column: 1, row: 0 };
  if (i === 2) return { column: 1, row: 1 };
  if (i === 3) return { column: 0, row: 1 };
  return { column: 2 + Math.floor((i - 4) / 2), row: (i - 4) % 2 === 0 ? 0 : 1 };
}

/** The durable grid of an order: a column with one pane gives it both rows. */
export function durableGridOf(orderedIds: readonly string[]): DurableGrid {
  const slots = orderedIds.map((terminalId, i) => ({ terminalId, ...slotOf(i) }));
  const perColumn = new Map<number, number>();
  for (const slot of slots) perColumn.set(slot.column, (perColumn.get(slot.column) ?? 0) + 1);
  return buildDurableGrid(
    slots.map(({ terminalId, column, row }): Placement =>
      perColumn.get(column) === 1
        ? { terminalId, columnIndex: column, rowIndex: 0, rowSpan: 2 }
        : { terminalId, columnIndex: column, rowIndex: row, rowSpan: 1 },
    ),
  );
}

/** Builds a durable grid from placements; a broken invariant is a programming error and raises. */
export function buildDurableGrid(placements: readonly Placement[]): DurableGrid {
  const seen = new Set<string>();
  const columns = new Map<number, Placement[]>();
  for (const p of placements) {
    if (typeof p.terminalId !== "string" || p.terminalId === "") throw new Error("A durable grid placement needs a terminal id.");
    if (!Number.isInteger(p.columnIndex) || p.columnIndex < 0) {
      throw new Error("A durable grid placement needs a non-negative column index.");
    }
    if (p.rowIndex !== 0 && p.rowIndex !== 1) throw new Error("A durable grid placement row index must be zero or one.");
    if (p.rowSpan !== 1 && p.rowSpan !== 2) throw new Error("A durable grid placement row span must be one or two.");
    if (seen.has(p.terminalId)) throw new Error(`Duplicate durable terminal id: ${p.terminalId}`);
    seen.add(p.terminalId);
    columns.set(p.columnIndex, [...(columns.get(p.columnIndex) ?? []), p]);
  }
  const columnCount = placements.length === 0 ? 0 : Math.max(...placements.map((p) => p.columnIndex)) + 1;
  for (let c = 0; c < columnCount; c++) {
    const occupants = columns.get(c) ?? [];
    if (occupants.length < 1 || occupants.length > 2) throw new Error("Every durable grid column needs one or two occupants.");
    if (occupants.length === 1 && !(occupants[0]!.rowIndex === 0 && occupants[0]!.rowSpan === 2)) {
      throw new Error("A single durable column occupant must span both rows.");
    }
    if (occupants.length === 2 && !(occupants.every((o) => o.rowSpan === 1) && occupants[0]!.rowIndex !== occupants[1]!.rowIndex)) {
      throw new Error("Two durable column occupants must occupy different single rows.");
    }
  }
  return {
    placements,
    columnCount,
    inventoryKey: JSON.stringify(placements.map((p) => [p.terminalId, p.columnIndex, p.rowIndex, p.rowSpan])),
  };
}

export interface GridGeometry {
  columnWeights: readonly number[];
  rowWeightByColumnIndex: readonly number[];
}

const validWeight = (w: number | undefined): number => (w !== undefined && Number.isFinite(w) && w > 0 ? w : 1);
const validRowWeight = (w: number | undefined): number => (w !== undefined && Number.isFinite(w) && w > 0 && w < 1 ? w : 0.5);
const occupantsOf = (grid: DurableGrid, column: number) => grid.placements.filter((p) => p.columnIndex === column);

export function defaultGeometry(grid: DurableGrid): GridGeometry {
  return {
    columnWeights: Array.from({ length: grid.columnCount }, () => 1),
    rowWeightByColumnIndex: Array.from({ length: grid.columnCount }, () => 0.5),
  };
}

/**
 * The geometry after the set of panes changed: known columns keep their weight, new ones get 1, and all are
 * rescaled to add up to the column count; a column keeps its row weight only when it held two panes before
 * and after.
 */
export function carryGeometry(before: DurableGrid, geometry: GridGeometry, after: DurableGrid): GridGeometry {
  const raw = Array.from({ length: after.columnCount }, (_, c) => (c < before.columnCount ? validWeight(geometry.columnWeights[c]) : 1));
  const sum = raw.reduce((a, b) => a + b, 0);
  const columnWeights = sum > 0 ? raw.map((w) => (w * after.columnCount) / sum) : raw;
  const rowWeightByColumnIndex = Array.from({ length: after.columnCount }, (_, c) =>
    c < before.columnCount && occupantsOf(before, c).length === 2 && occupantsOf(after, c).length === 2
      ? validRowWeight(geometry.rowWeightByColumnIndex[c])
      : 0.5,
  );
  return { columnWeights, rowWeightByColumnIndex };
}

export interface Rectangle {
  leftPercent: number;
  topPercent: number;
  widthPercent: number;
  heightPercent: number;
}

export interface ProjectedPane {
  terminalId: string;
  durableColumnIndex: number;
  durableRowIndex: number;
  rectangle: Rectangle;
  maximized: boolean;
}

export interface VerticalDivider {
  orientation: "vertical";
  durableIndexA: number;
  durableIndexB: number;
  leftPercent: number;
}

export interface HorizontalDivider {
  orientation: "horizontal";
  durableColumnIndex: number;
  durableIndexA: 0;
  durableIndexB: 1;
  leftPercent: number;
  topPercent: number;
  widthPercent: number;
}

export interface Projection {
  panes: ProjectedPane[];
  visibleColumnIndices: number[];
  verticalDividers: VerticalDivider[];
  horizontalDividers: HorizontalDivider[];
}

const EMPTY_PROJECTION: Projection = { panes: [], visibleColumnIndices: [], verticalDividers: [], horizontalDividers: [] };

/** What is drawn: the visible panes with their rectangles (percent of the grid) and the dividers. */
export function project(grid: DurableGrid, geometry: GridGeometry, layout: PanelLayoutState): Projection {
  if (layout.maximizedTerminalId !== null) {
    const placement = grid.placements.find((p) => p.terminalId === layout.maximizedTerminalId);
    if (placement === undefined) return EMPTY_PROJECTION;
    return {
      panes: [
        {
          terminalId: placement.terminalId,
          durableColumnIndex: placement.columnIndex,
          durableRowIndex: placement.rowIndex,
          rectangle: { leftPercent: 0, topPercent: 0, widthPercent: 100, heightPercent: 100 },
          maximized: true,
        },
      ],
      visibleColumnIndices: [placement.columnIndex],
      verticalDividers: [],
      horizontalDividers: [],
    };
  }
  const minimized = new Set(layout.minimizedTerminalIds);
  const visible = grid.placements.filter((p) => !minimized.has(p.terminalId));
  const columns = Array.from(new Set(visible.map((p) => p.columnIndex))).sort((a, b) => a - b);
  const total = columns.reduce((sum, c) => sum + validWeight(geometry.columnWeights[c]), 0);
  const projection: Projection = { panes: [], visibleColumnIndices: columns, verticalDividers: [], horizontalDividers: [] };
  let left = 0;
  columns.forEach((column, index) => {
    const width = (validWeight(geometry.columnWeights[column]) / total) * 100;
    if (index > 0) {
      projection.verticalDividers.push({ orientation: "vertical", durableIndexA: columns[index - 1]!, durableIndexB: column, leftPercent: left });
    }
    const inColumn = visible.filter((p) => p.columnIndex === column).sort((a, b) => a.rowIndex - b.rowIndex);
    const pane = (p: Placement, top: number, height: number): ProjectedPane => ({
      terminalId: p.terminalId,
      durableColumnIndex: p.columnIndex,
      durableRowIndex: p.rowIndex,
      rectangle: { leftPercent: left, topPercent: top, widthPercent: width, heightPercent: height },
      maximized: false,
    });
    if (inColumn.length === 2) {
      const split = validRowWeight(geometry.rowWeightByColumnIndex[column]) * 100;
      projection.panes.push(pane(inColumn[0]!, 0, split), pane(inColumn[1]!, split, 100 - split));
      projection.horizontalDividers.push({
        orientation: "horizontal",
        durableColumnIndex: column,
        durableIndexA: 0,
        durableIndexB: 1,
        leftPercent: left,
        topPercent: split,
        widthPercent: width,
      });
    } else if (inColumn.length === 1) {
      projection.panes.push(pane(inColumn[0]!, 0, 100));
    }
    left += width;
  });
  return projection;
}

/** A visible pane's box in the grid: its rectangle inset by half the gap on every side. */
export function paneBox(r: Rectangle): { left: string; top: string; width: string; height: string } {
  const half = PANE_GAP / 2;
  return {
    left: `calc(${r.leftPercent}% + ${half}px)`,
    top: `calc(${r.topPercent}% + ${half}px)`,
    width: `calc(${r.widthPercent}% - ${PANE_GAP}px)`,
    height: `calc(${r.heightPercent}% - ${PANE_GAP}px)`,
  };
}

/** Remembered minimum heights of a column's top and bottom panes (from the last row resize there). */
export type RememberedMinimums = ReadonlyMap<number, { top: number; bottom: number }>;

/** The smallest grid in which every visible pane keeps its minimum size; the container scrolls below it. */
export function minimumGridSize(projection: Projection, remembered: RememberedMinimums = new Map()): { width: number; height: number } {
  if (projection.panes.length === 0) return { width: 0, height: 0 };
  let width = projection.visibleColumnIndices.length * MIN_COLUMN_SPAN;
  let height = projection.horizontalDividers.length > 0 ? 2 * MIN_ROW_SPAN : MIN_ROW_SPAN;
  for (const { rectangle } of projection.panes) {
    if (rectangle.widthPercent > 0) width = Math.max(width, (MIN_COLUMN_SPAN * 100) / rectangle.widthPercent);
    if (rectangle.heightPercent > 0) height = Math.max(height, (MIN_ROW_SPAN * 100) / rectangle.heightPercent);
  }
  for (const divider of projection.horizontalDividers) {
    const minimums = remembered.get(divider.durableColumnIndex);
    const p = divider.topPercent;
    if (minimums === undefined || !(p > 0 && p < 100)) continue;
    height = Math.max(height, ((minimums.top + PANE_GAP) * 100) / p, ((minimums.bottom + PANE_GAP) * 100) / (100 - p));
  }
  return { width: Math.ceil(width), height: Math.ceil(height) };
}

const finitePositive = (n: number) => Number.isFinite(n) && n > 0;

/** How far a divider may move: the request held between both sides' minimums; 0 (blocked) when it cannot. */
export function clampDelta(delta: number, sizeA: number, sizeB: number, minA: number, minB: number): number {
  if (!Number.isFinite(delta) || ![sizeA, sizeB, minA, minB].every(finitePositive)) return 0;
  const lo = minA - sizeA;
  const hi = sizeB - minB;
  if (lo > hi) return 0;
  return Math.min(hi, Math.max(lo, delta));
}

export type ResizeOutcome = { outcome: "applied"; geometry: GridGeometry } | { outcome: "blocked" } | { outcome: "cancelled" };

export interface ColumnResize {
  grid: DurableGrid;
  geometry: GridGeometry;
  startInventoryKey: string;
  indexA: number;
  indexB: number;
  /** Rendered widths of the first visible pane of each column. */
  sizeA: number;
  sizeB: number;
  delta: number;
}

/** Moves the divider between two columns; the other columns keep their weights. */
export function resizeColumns(r: ColumnResize): ResizeOutcome {
  const weights = r.geometry.columnWeights;
  if (
    r.grid.inventoryKey !== r.startInventoryKey ||
    r.indexA === r.indexB ||
    r.indexA < 0 ||
    r.indexB < 0 ||
    r.indexA >= weights.length ||
    r.indexB >= weights.length
  ) {
    return { outcome: "cancelled" };
  }
  const applied = clampDelta(r.delta, r.sizeA, r.sizeB, MIN_PANE_WIDTH, MIN_PANE_WIDTH);
  if (applied === 0) return { outcome: "blocked" };
  const total = r.sizeA + r.sizeB + 2 * PANE_GAP;
  const combined = validWeight(weights[r.indexA]) + validWeight(weights[r.indexB]);
  const weightA = (combined * (r.sizeA + PANE_GAP + applied)) / total;
  const next = [...weights];
  next[r.indexA] = weightA;
  next[r.indexB] = combined - weightA;
  return { outcome: "applied", geometry: { ...r.geometry, columnWeights: next } };
}

export interface RowResize {
  grid: DurableGrid;
  geometry: GridGeometry;
  startInventoryKey: string;
  column: number;
  /** Rendered heights of the column's top and bottom panes, and their minimums. */
  sizeA: number;
  sizeB: number;
  minA: number;
  minB: number;
  delta: number;
}

/** Moves the divider between a column's two panes. */
export function resizeRow(r: RowResize): ResizeOutcome {
  if (
    r.grid.inventoryKey !== r.startInventoryKey ||
    r.column < 0 ||
    r.column >= r.grid.columnCount ||
    occupantsOf(r.grid, r.column).length !== 2
  ) {
    return { outcome: "cancelled" };
  }
  const applied = clampDelta(r.delta, r.sizeA, r.sizeB, r.minA, r.minB);
  if (applied === 0) return { outcome: "blocked" };
  const next = [...r.geometry.rowWeightByColumnIndex];
  next[r.column] = (r.sizeA + PANE_GAP + applied) / (r.sizeA + r.sizeB + 2 * PANE_GAP);
  return { outcome: "applied", geometry: { ...r.geometry, rowWeightByColumnIndex: next } };
}

/**
 * A pane's minimum height when its row divider moves: room for 12 text rows of its terminal plus its own
 * chrome, never below the grid's minimum pane height.
 */
export function paneMinimumHeight(paneHeight: number, viewportHeight: number, rowHeight: number | null, viewportPadding: number): number {
  const chrome = paneHeight - viewportHeight;
  const terminal = rowHeight === null || !(rowHeight > 0) ? Math.max(MIN_PANE_HEIGHT - chrome, 0) : MIN_TERMINAL_ROWS * rowHeight + viewportPadding;
  return Math.max(MIN_PANE_HEIGHT, chrome + terminal);
}

/** Everything the grid lays out from: the layout state, its durable grid, the geometry and the remembered minimums. */
export interface GridModel {
  layout: PanelLayoutState;
  grid: DurableGrid;
  geometry: GridGeometry;
  remembered: RememberedMinimums;
}

export const EMPTY_GRID_MODEL: GridModel = {
  layout: EMPTY_LAYOUT,
  grid: durableGridOf([]),
  geometry: { columnWeights: [], rowWeightByColumnIndex: [] },
  remembered: new Map(),
};

/**
 * A new layout state for the model: the durable grid follows the order; when the set of panes changed the
 * geometry is carried over and the remembered minimum heights are forgotten, otherwise (a swap, a minimize)
 * the geometry stays as it is, column by column.
 */
export function applyLayout(model: GridModel, next: PanelLayoutState): GridModel {
  const layout = normaliseLayout(next);
  const grid = durableGridOf(layout.orderedTerminalIds);
  const before = new Set(model.layout.orderedTerminalIds);
  const sameSet = before.size === layout.orderedTerminalIds.length && layout.orderedTerminalIds.every((id) => before.has(id));
  if (sameSet) return { ...model, layout, grid };
  return { layout, grid, geometry: carryGeometry(model.grid, model.geometry, grid), remembered: new Map() };
}
