export type Orientation = "vertical" | "horizontal";
export type Side = "below" | "above" | "after" | "before";
export type Alignment = "start" | "center" | "end";

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Placement {
  side: Side;
  alignment: Alignment;
  left: number;
  top: number;
}

const MARGIN = 8;

function clampToWindow(position: number, bubble: number, window: number): number {
  const upper = window - bubble - MARGIN;
  if (upper < MARGIN) return MARGIN;
  return Math.min(Math.max(position, MARGIN), upper);
}

/**
 * Places a bubble next to a trigger, in window coordinates: on the side with room for it (after the trigger
 * first), aligned with the trigger's centre unless that would leave the window, and kept 8 px inside it.
 */
export function placePopup(options: {
  trigger: Rect;
  bubble: Size;
  viewport: Size;
  orientation: Orientation;
  gap: number;
}): Placement {
  const { trigger, bubble, viewport, orientation, gap } = options;
  const vertical = orientation === "vertical";
  const mainStart = vertical ? trigger.top : trigger.left;
  const mainEnd = vertical ? trigger.bottom : trigger.right;
  const crossStart = vertical ? trigger.left : trigger.top;
  const crossEnd = vertical ? trigger.right : trigger.bottom;
  const bubbleMain = vertical ? bubble.height : bubble.width;
  const bubbleCross = vertical ? bubble.width : bubble.height;
  const viewMain = vertical ? viewport.height : viewport.width;
  const viewCross = vertical ? viewport.width : viewport.height;

  const needed = bubbleMain + gap + MARGIN;
  const roomAfter = viewMain - mainEnd;
  const roomBefore = mainStart;
  const after = roomAfter >= needed ? true : roomBefore >= needed || roomBefore > roomAfter ? false : true;

  const centred = (crossStart + crossEnd) / 2 - bubbleCross / 2;
  const alignment: Alignment =
    centred < MARGIN ? "start" : centred + bubbleCross > viewCross - MARGIN ? "end" : "center";

  const main = after ? mainEnd + gap : mainStart - gap - bubbleMain;
  const cross = alignment === "center" ? centred : alignment === "start" ? crossStart : crossEnd - bubbleCross;
  const mainPosition = clampToWindow(main, bubbleMain, viewMain);
  const crossPosition = clampToWindow(cross, bubbleCross, viewCross);

  return {
    side: vertical ? (after ? "below" : "above") : after ? "after" : "before",
    alignment,
    left: vertical ? crossPosition : mainPosition,
    top: vertical ? mainPosition : crossPosition,
  };
}
