import { describe, expect, it } from "vitest";
import { focusCycleTarget } from "./focus-cycle";
import { placePopup, type Orientation, type Rect } from "./placement";
import { rovingIndex, type RovingKey } from "./roving-index";
import { emptyTypeAhead, foldForSearch, typeAheadAppend, typeAheadInProgress, typeAheadMatch } from "./type-ahead";

const viewport = { width: 1000, height: 800 };
const rect = (left: number, top: number, width: number, height: number): Rect => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
});

describe("tooltip placement", () => {
  const bubble = { width: 200, height: 40 };
  const cases: Array<{
    name: string;
    trigger: Rect;
    orientation: Orientation;
    gap?: number;
    bubble?: { width: number; height: number };
    expected: { side: string; alignment: string; left: number; top: number };
  }> = [
    {
      name: "centred below a trigger in the middle",
      trigger: rect(400, 100, 100, 20),
      orientation: "vertical",
      expected: { side: "below", alignment: "center", left: 350, top: 126 },
    },
    {
      name: "4 px from the right edge aligns its end and stays 8 px inside",
      trigger: rect(976, 100, 20, 20),
      orientation: "vertical",
      expected: { side: "below", alignment: "end", left: 792, top: 126 },
    },
    {
      name: "at the left edge aligns its start",
      trigger: rect(2, 100, 20, 20),
      orientation: "vertical",
      expected: { side: "below", alignment: "start", left: 8, top: 126 },
    },
    {
      name: "near the bottom with more room above goes above",
      trigger: rect(400, 760, 100, 20),
      orientation: "vertical",
      expected: { side: "above", alignment: "center", left: 350, top: 714 },
    },
    {
      name: "no room on either side picks the larger one and clamps",
      trigger: rect(400, 380, 100, 40),
      orientation: "vertical",
      bubble: { width: 200, height: 390 },
      expected: { side: "below", alignment: "center", left: 350, top: 402 },
    },
    {
      name: "horizontal, after a sidebar item, 18 px away",
      trigger: rect(0, 200, 64, 36),
      orientation: "horizontal",
      gap: 18,
      expected: { side: "after", alignment: "center", left: 82, top: 198 },
    },
    {
      name: "horizontal at the right edge goes before",
      trigger: rect(900, 200, 90, 36),
      orientation: "horizontal",
      expected: { side: "before", alignment: "center", left: 694, top: 198 },
    },
    {
      name: "a bubble wider than the window sits at the margin",
      trigger: rect(400, 100, 100, 20),
      orientation: "vertical",
      bubble: { width: 1200, height: 40 },
      expected: { side: "below", alignment: "start", left: 8, top: 126 },
    },
  ];
  it.each(cases)("$name", ({ trigger, orientation, gap = 6, bubble: size = bubble, expected }) => {
    expect(placePopup({ trigger, bubble: size, viewport, orientation, gap })).toEqual(expected);
  });

  it("keeps a right-edge bubble inside the window", () => {
    const placed = placePopup({ trigger: rect(976, 10, 20, 20), bubble, viewport, orientation: "vertical", gap: 6 });
    expect(placed.left).toBeLessThanOrEqual(viewport.width - bubble.width - 8);
  });
});

describe("roving index", () => {
  const cases: Array<[number, RovingKey, number, number]> = [
    [2, "ArrowDown", 3, 0],
    [0, "ArrowUp", 3, 2],
    [-1, "ArrowUp", 3, 2],
    [-1, "ArrowDown", 3, 0],
    [1, "ArrowDown", 3, 2],
    [1, "Home", 3, 0],
    [0, "End", 3, 2],
    [0, "ArrowDown", 0, -1],
    [-1, "Home", 0, -1],
  ];
  it.each(cases)("from %i, %s among %i gives %i", (current, key, count, expected) => {
    expect(rovingIndex(current, key, count)).toBe(expected);
  });
});

describe("focus cycle", () => {
  const cases: Array<{ name: string; count: number; current: number; shift: boolean; target: number | null }> = [
    { name: "nothing focusable keeps the default", count: 0, current: -1, shift: false, target: null },
    { name: "Shift+Tab from the panel goes to the last", count: 3, current: -1, shift: true, target: 2 },
    { name: "Tab from the panel goes to the first", count: 3, current: -1, shift: false, target: 0 },
    { name: "Tab on the last wraps to the first", count: 3, current: 2, shift: false, target: 0 },
    { name: "Shift+Tab on the first wraps to the last", count: 3, current: 0, shift: true, target: 2 },
    { name: "Tab in the middle moves normally", count: 3, current: 1, shift: false, target: null },
    { name: "one element: Tab stays on it", count: 1, current: 0, shift: false, target: 0 },
  ];
  it.each(cases)("$name", ({ count, current, shift, target }) => {
    expect(focusCycleTarget(count, current, shift)).toBe(target);
  });
});

describe("listbox type-ahead", () => {
  const labels = ["Alfa", "Bravo", "Beta", "Brasília", "Çedilha", "Édipo", "Zulu"];
  const cases: Array<{ name: string; query: string; reference: number; expected: number }> = [
    { name: "a letter goes to the next option with it", query: "b", reference: 0, expected: 1 },
    { name: "the letter twice goes to the second", query: "bb", reference: 1, expected: 2 },
    { name: "a repeated letter walks on", query: "bbb", reference: 2, expected: 3 },
    { name: "and wraps around", query: "b", reference: 3, expected: 1 },
    { name: "a longer query starts at the reference itself", query: "br", reference: 1, expected: 1 },
    { name: "a longer query finds the next match at or after it", query: "br", reference: 2, expected: 3 },
    { name: "accents in labels are found without them", query: "brasi", reference: -1, expected: 3 },
    { name: "accents in the query are ignored too", query: "É", reference: 0, expected: 5 },
    { name: "a cedilla folds to c", query: "ce", reference: 0, expected: 4 },
    { name: "upper case matches", query: "Z", reference: 0, expected: 6 },
    { name: "no reference starts at the first", query: "al", reference: -1, expected: 0 },
    { name: "no match", query: "q", reference: 0, expected: -1 },
    { name: "a query with a space", query: "zulu x", reference: 0, expected: -1 },
  ];
  it.each(cases)("$name", ({ query, reference, expected }) => {
    expect(typeAheadMatch(labels, query, reference)).toBe(expected);
  });

  it("folds diacritics and case", () => {
    expect(foldForSearch("Ação Éxito")).toBe("acao exito");
  });

  const timing: Array<{ name: string; keys: Array<[string, number]>; query: string }> = [
    { name: "keys within 900 ms build one query", keys: [["b", 0], ["r", 500], ["a", 1300]], query: "bra" },
    { name: "a pause restarts the query", keys: [["b", 0], ["r", 901]], query: "r" },
    { name: "exactly 900 ms still continues", keys: [["b", 0], ["r", 900]], query: "br" },
  ];
  it.each(timing)("$name", ({ keys, query }) => {
    let buffer = emptyTypeAhead;
    for (const [key, at] of keys) buffer = typeAheadAppend(buffer, key, at);
    expect(buffer.query).toBe(query);
  });

  it("a space belongs to the query only while typing is in progress", () => {
    const buffer = typeAheadAppend(emptyTypeAhead, "b", 1000);
    expect(typeAheadInProgress(buffer, 1500)).toBe(true);
    expect(typeAheadInProgress(buffer, 2000)).toBe(false);
    expect(typeAheadInProgress(emptyTypeAhead, 0)).toBe(false);
  });
});
