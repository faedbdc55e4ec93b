import { describe, expect, it } from "vitest";
import type { TerminalDescriptor } from "../pane/descriptor";
import {
  applyLayout,
  buildDurableGrid,
  EMPTY_GRID_MODEL,
  type GridModel,
  carryGeometry,
  clampDelta,
  defaultGeometry,
  durableGridOf,
  maximizePane,
  minimizePane,
  minimumGridSize,
  nextDestination,
  normaliseLayout,
  paneBox,
  paneMinimumHeight,
  project,
  reconcileLayout,
  resizeColumns,
  resizeRow,
  restorePane,
  swapPanes,
  unmaximizePane,
  type PanelLayoutState,
  type Placement,
} from "./layout";
import { initialRoster, removeFromRoster, upsertRoster } from "./roster";

const ids = (n: number) => Array.from({ length: n }, (_, i) => `t${i}`);
const layout = (ordered: string[], minimized: string[] = [], maximized: string | null = null): PanelLayoutState => ({
  orderedTerminalIds: ordered,
  minimizedTerminalIds: minimized,
  maximizedTerminalId: maximized,
});
const slots = (n: number) => durableGridOf(ids(n)).placements.map((p) => [p.terminalId, p.columnIndex, p.rowIndex, p.rowSpan]);

describe("placement", () => {
  it.each([
    [1, [["t0", 0, 0, 2]]],
    [2, [["t0", 0, 0, 2], ["t1", 1, 0, 2]]],
    [3, [["t0", 0, 0, 2], ["t1", 1, 0, 1], ["t2", 1, 1, 1]]],
    [4, [["t0", 0, 0, 1], ["t1", 1, 0, 1], ["t2", 1, 1, 1], ["t3", 0, 1, 1]]],
    [5, [["t0", 0, 0, 1], ["t1", 1, 0, 1], ["t2", 1, 1, 1], ["t3", 0, 1, 1], ["t4", 2, 0, 2]]],
    [6, [["t0", 0, 0, 1], ["t1", 1, 0, 1], ["t2", 1, 1, 1], ["t3", 0, 1, 1], ["t4", 2, 0, 1], ["t5", 2, 1, 1]]],
  ] as const)("%d panes", (n, expected) => {
    expect(slots(n)).toEqual(expected);
  });

  it("keys the topology by its placements", () => {
    expect(durableGridOf(["a", "b"]).inventoryKey).toBe('[["a",0,0,2],["b",1,0,2]]');
    expect(durableGridOf([]).columnCount).toBe(0);
  });

  const p = (terminalId: string, columnIndex: number, rowIndex: number, rowSpan: number) => ({ terminalId, columnIndex, rowIndex, rowSpan }) as Placement;
  it.each([
    [[p("", 0, 0, 2)], "A durable grid placement needs a terminal id."],
    [[p("a", -1, 0, 2)], "A durable grid placement needs a non-negative column index."],
    [[p("a", 0, 2, 1)], "A durable grid placement row index must be zero or one."],
    [[p("a", 0, 0, 3)], "A durable grid placement row span must be one or two."],
    [[p("a", 0, 0, 1), p("a", 0, 1, 1)], "Duplicate durable terminal id: a"],
    [[p("a", 1, 0, 2)], "Every durable grid column needs one or two occupants."],
    [[p("a", 0, 1, 1)], "A single durable column occupant must span both rows."],
    [[p("a", 0, 0, 1), p("b", 0, 0, 1)], "Two durable column occupants must occupy different single rows."],
  ])("refuses a broken grid: %#", (placements, message) => {
    expect(() => buildDurableGrid(placements)).toThrow(message);
  });
});

describe("layout state", () => {
  it("normalises duplicates, strays and a hidden maximized pane", () => {
    expect(normaliseLayout(layout(["a", "b", "a"], ["c", "b", "b"], "b"))).toEqual(layout(["a", "b"], ["b"], null));
  });

  it("reconciles with a roster: known ids keep their order, new ones go last, gone ones leave", () => {
    expect(reconcileLayout(layout(["c", "a", "b"], ["b"], "a"), ["a", "b", "d"])).toEqual(layout(["a", "b", "d"], ["b"], "a"));
  });

  it("minimizing the maximized pane clears it; maximizing a minimized pane takes it out of the tray", () => {
    const maximized = maximizePane(layout(["a", "b"], ["b"]), "b");
    expect(maximized).toEqual(layout(["a", "b"], [], "b"));
    expect(minimizePane(maximized, "b")).toEqual(layout(["a", "b"], ["b"], null));
    expect(minimizePane(layout(["a"]), "zz")).toEqual(layout(["a"]));
    expect(unmaximizePane(maximized).maximizedTerminalId).toBeNull();
    expect(restorePane(layout(["a", "b"], ["a", "b"]), "a")).toEqual(layout(["a", "b"], ["b"]));
    // Removing the maximized pane clears it too.
    expect(reconcileLayout(maximized, ["a"])).toEqual(layout(["a"]));
  });

  it("swaps two panes' places and refuses an unknown or equal id", () => {
    expect(swapPanes(layout(["a", "b", "c"], ["c"]), "a", "c")).toEqual(layout(["c", "b", "a"], ["c"]));
    expect(swapPanes(layout(["a", "b"]), "a", "x").orderedTerminalIds).toEqual(["a", "b"]);
    expect(swapPanes(layout(["a", "b"]), "a", "a").orderedTerminalIds).toEqual(["a", "b"]);
  });

  it.each([
    [["a", "b", "c"], "a", "ArrowLeft", "a"],
    [["a", "b", "c"], "a", "ArrowUp", "a"],
    [["a", "b", "c"], "a", "ArrowRight", "b"],
    [["a", "b", "c"], "c", "ArrowDown", "c"],
    [["a", "b", "c"], "b", "ArrowUp", "a"],
    [["a"], "a", "ArrowRight", "a"],
  ])("keyboard move in %j from %s with %s reaches %s", (ordered, from, key, to) => {
    expect(nextDestination(ordered, from, key)).toBe(to);
  });
});

describe("projection", () => {
  const rect = (leftPercent: number, topPercent: number, widthPercent: number, heightPercent: number) => ({
    leftPercent,
    topPercent,
    widthPercent,
    heightPercent,
  });
  const view = (n: number, state: Partial<PanelLayoutState> = {}, geometry?: Parameters<typeof project>[1]) => {
    const grid = durableGridOf(ids(n));
    return project(grid, geometry ?? defaultGeometry(grid), { ...layout(ids(n)), ...state });
  };

  it("one pane fills the grid without a divider", () => {
    const p = view(1);
    expect(p.panes.map((x) => x.rectangle)).toEqual([rect(0, 0, 100, 100)]);
    expect([p.verticalDividers, p.horizontalDividers]).toEqual([[], []]);
  });

  it("three panes: the maestro's full-height column and a split right column", () => {
    const p = view(3);
    expect(p.panes.map((x) => [x.terminalId, x.rectangle])).toEqual([
      ["t0", rect(0, 0, 50, 100)],
      ["t1", rect(50, 0, 50, 50)],
      ["t2", rect(50, 50, 50, 50)],
    ]);
    expect(p.verticalDividers).toEqual([{ orientation: "vertical", durableIndexA: 0, durableIndexB: 1, leftPercent: 50 }]);
    expect(p.horizontalDividers).toEqual([
      { orientation: "horizontal", durableColumnIndex: 1, durableIndexA: 0, durableIndexB: 1, leftPercent: 50, topPercent: 50, widthPercent: 50 },
    ]);
  });

  it("minimizing one of a column's two panes fills the column with the other, keeping its row weight", () => {
    const grid = durableGridOf(ids(3));
    const geometry = { columnWeights: [1, 1], rowWeightByColumnIndex: [0.5, 0.3] };
    const p = project(grid, geometry, layout(ids(3), ["t1"]));
    expect(p.panes.map((x) => [x.terminalId, x.rectangle])).toEqual([
      ["t0", rect(0, 0, 50, 100)],
      ["t2", rect(50, 0, 50, 100)],
    ]);
    expect(p.horizontalDividers).toEqual([]);
    expect(project(grid, geometry, layout(ids(3))).panes[1]?.rectangle.heightPercent).toBeCloseTo(30);
  });

  it("minimizing both panes of a column takes the column away; the others share by weight", () => {
    const grid = durableGridOf(ids(5));
    const p = project(grid, { columnWeights: [1, 3, 1], rowWeightByColumnIndex: [0.5, 0.5, 0.5] }, layout(ids(5), ["t1", "t2"]));
    expect(p.visibleColumnIndices).toEqual([0, 2]);
    expect(p.panes.map((x) => [x.terminalId, x.rectangle.leftPercent, x.rectangle.widthPercent])).toEqual([
      ["t0", 0, 50],
      ["t3", 0, 50],
      ["t4", 50, 50],
    ]);
    expect(p.verticalDividers).toEqual([{ orientation: "vertical", durableIndexA: 0, durableIndexB: 2, leftPercent: 50 }]);
  });

  it("a maximized pane is drawn alone over the whole grid", () => {
    const p = view(4, { maximizedTerminalId: "t2" });
    expect(p).toEqual({
      panes: [{ terminalId: "t2", durableColumnIndex: 1, durableRowIndex: 1, rectangle: rect(0, 0, 100, 100), maximized: true }],
      visibleColumnIndices: [1],
      verticalDividers: [],
      horizontalDividers: [],
    });
  });

  it("insets boxes by half the gap and sizes the grid for its minimum panes", () => {
    expect(paneBox(rect(50, 25, 50, 75))).toEqual({
      left: "calc(50% + 7px)",
      top: "calc(25% + 7px)",
      width: "calc(50% - 14px)",
      height: "calc(75% - 14px)",
    });
    expect(minimumGridSize(view(0))).toEqual({ width: 0, height: 0 });
    expect(minimumGridSize(view(1))).toEqual({ width: 334, height: 250 });
    expect(minimumGridSize(view(3))).toEqual({ width: 668, height: 500 });
    // A narrow column and a short top pane raise the minimum.
    const skewed = view(3, {}, { columnWeights: [1, 0.25], rowWeightByColumnIndex: [0.5, 0.2] });
    expect(minimumGridSize(skewed)).toEqual({ width: Math.ceil((334 * 100) / 20), height: Math.ceil((250 * 100) / 20) });
    // Remembered minimum heights of a split column count too.
    expect(minimumGridSize(view(3), new Map([[1, { top: 486, bottom: 236 }]]))).toEqual({ width: 668, height: 1000 });
  });
});

describe("geometry", () => {
  it("carries weights when panes come and go, rescaled to the column count", () => {
    const two = durableGridOf(ids(2));
    const carried = carryGeometry(two, { columnWeights: [3, 1], rowWeightByColumnIndex: [0.5, 0.5] }, durableGridOf(ids(5)));
    expect(carried.columnWeights.map((w) => Number(w.toFixed(4)))).toEqual([1.8, 0.6, 0.6]);
    expect(carried.columnWeights.reduce((a, b) => a + b)).toBeCloseTo(3);
    // A column keeps its row weight only while it holds two panes before and after.
    const three = durableGridOf(ids(3));
    const four = durableGridOf(ids(4));
    const fromThree = carryGeometry(three, { columnWeights: [1, 1], rowWeightByColumnIndex: [0.5, 0.7] }, four);
    expect(fromThree.rowWeightByColumnIndex).toEqual([0.5, 0.7]);
    expect(carryGeometry(four, { columnWeights: [1, 1], rowWeightByColumnIndex: [0.2, 0.7] }, three).rowWeightByColumnIndex).toEqual([0.5, 0.7]);
  });

  it.each([
    { name: "within both minimums", d: 40, a: 500, b: 500, result: 40 },
    { name: "held at the far side's minimum", d: 400, a: 500, b: 500, result: 180 },
    { name: "held at the near side's minimum", d: -400, a: 500, b: 500, result: -180 },
    { name: "a side already at 320 px is blocked that way", d: -1, a: 320, b: 700, result: 0 },
    { name: "one pixel the other way works", d: 1, a: 320, b: 700, result: 1 },
    { name: "both sides too small", d: 10, a: 300, b: 300, result: 0 },
    { name: "a delta that is not a number", d: Number.NaN, a: 500, b: 500, result: 0 },
    { name: "a size that cannot be measured", d: 10, a: 0, b: 500, result: 0 },
  ])("clamp: $name", ({ d, a, b, result }) => {
    expect(clampDelta(d, a, b, 320, 320)).toBe(result);
  });

  it("resizes two columns by their rendered widths and cancels on a changed topology", () => {
    const grid = durableGridOf(ids(2));
    const base = { grid, geometry: defaultGeometry(grid), startInventoryKey: grid.inventoryKey, indexA: 0, indexB: 1, sizeA: 486, sizeB: 486 };
    const applied = resizeColumns({ ...base, delta: 100 });
    expect(applied.outcome).toBe("applied");
    if (applied.outcome === "applied") {
      expect(applied.geometry.columnWeights[0]).toBeCloseTo((2 * (486 + 14 + 100)) / 1000);
      expect(applied.geometry.columnWeights.reduce((a, b) => a + b)).toBeCloseTo(2);
    }
    expect(resizeColumns({ ...base, sizeA: 320, delta: -8 }).outcome).toBe("blocked");
    expect(resizeColumns({ ...base, startInventoryKey: "[]", delta: 8 }).outcome).toBe("cancelled");
    expect(resizeColumns({ ...base, indexB: 0, delta: 8 }).outcome).toBe("cancelled");
    expect(resizeColumns({ ...base, indexB: 4, delta: 8 }).outcome).toBe("cancelled");
  });

  it("resizes a column's rows and refuses a column without two panes", () => {
    const grid = durableGridOf(ids(3));
    const base = { grid, geometry: defaultGeometry(grid), startInventoryKey: grid.inventoryKey, sizeA: 400, sizeB: 400, minA: 236, minB: 300, delta: 0 };
    const applied = resizeRow({ ...base, column: 1, delta: 200 });
    expect(applied.outcome === "applied" && applied.geometry.rowWeightByColumnIndex[1]).toBeCloseTo((400 + 14 + 100) / 828);
    expect(resizeRow({ ...base, column: 0, delta: 8 }).outcome).toBe("cancelled");
    expect(resizeRow({ ...base, column: 5, delta: 8 }).outcome).toBe("cancelled");
  });

  it("keeps room for twelve text rows in a pane whose row divider moves", () => {
    expect(paneMinimumHeight(400, 320, 15, 28)).toBe(80 + 12 * 15 + 28);
    expect(paneMinimumHeight(400, 320, 10, 28)).toBe(236);
    expect(paneMinimumHeight(400, 320, null, 28)).toBe(236);
  });
});

describe("grid model", () => {
  it("keeps the column weights by column index across a swap, and carries them when a pane is added", () => {
    const three = applyLayout(EMPTY_GRID_MODEL, layout(["m", "a", "b"]));
    const resized: GridModel = { ...three, geometry: { columnWeights: [1.4, 0.6], rowWeightByColumnIndex: [0.5, 0.3] }, remembered: new Map([[1, { top: 300, bottom: 300 }]]) };
    const swapped = applyLayout(resized, swapPanes(resized.layout, "m", "b"));
    expect(swapped.geometry).toEqual(resized.geometry);
    expect(swapped.grid.placements.map((p) => p.terminalId)).toEqual(["b", "a", "m"]);
    expect(swapped.remembered.size).toBe(1);
    const four = applyLayout(swapped, reconcileLayout(swapped.layout, ["m", "a", "b", "c"]));
    expect(four.geometry.columnWeights).toEqual([1.4, 0.6]);
    expect(four.geometry.rowWeightByColumnIndex).toEqual([0.5, 0.3]);
    expect(four.remembered.size).toBe(0);
  });
});

describe("roster", () => {
  const d = (id: string, role: string, status: string): TerminalDescriptor => ({ id, name: id, role, status });
  it("starts with the live terminals, orchestrators first, and upserts in place or at the end", () => {
    const roster = initialRoster([d("s1", "subagent", "running"), d("m", "orchestrator", "idle"), d("s2", "subagent", "standby"), d("s3", "subagent", "starting")]);
    expect(roster.map((x) => x.id)).toEqual(["m", "s1", "s3"]);
    expect(upsertRoster(roster, d("s1", "subagent", "idle")).map((x) => [x.id, x.status])).toEqual([
      ["m", "idle"],
      ["s1", "idle"],
      ["s3", "starting"],
    ]);
    expect(upsertRoster(removeFromRoster(roster, "s1"), d("s1", "subagent", "running")).map((x) => x.id)).toEqual(["m", "s3", "s1"]);
  });
});
