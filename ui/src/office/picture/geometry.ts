/**
 * The room of the office picture, in room pixels (origin top left, 400 wide and 260 high): where the seats,
 * the review spots and the door are, the aisles people walk along, and the routes between places.
 */

export interface Point {
  x: number;
  y: number;
}

export type Facing = "up" | "down" | "left" | "right";

export const ROOM_WIDTH = 400;
export const ROOM_HEIGHT = 260;
export const SCALE = 3;
export const WALL_BOTTOM = 34;

export const TABLES = [
  { left: 24, right: 236, top: 88, bottom: 112 },
  { left: 24, right: 236, top: 178, bottom: 202 },
] as const;
export const SLOT_CENTRES = [60, 130, 200] as const;

/** The Boss's room lies right of this x, behind a glass wall from the wall band down to y 146. */
export const BOSS_ROOM_LEFT = 286;
export const GLASS_BOTTOM = 146;
export const BOSS_DESK = { x: 306, y: 56, width: 70, height: 22 } as const;
export const BOSS_SEAT: Point = { x: 330, y: 84 };
export const DOOR: Point = { x: 24, y: 236 };
const BOSS_ENTRY_OUTSIDE: Point = { x: 270, y: 98 };
const BOSS_ENTRY_INSIDE: Point = { x: 292, y: 98 };

const LEFT_AISLE = 8;
const BOTTOM_AISLE = 224;
const VERTICAL_AISLES: readonly number[] = [LEFT_AISLE, 270];
const HORIZONTAL_AISLES: readonly number[] = [40, 134, BOTTOM_AISLE];

export interface Seat {
  position: Point;
  facing: Facing;
  /** Where its chair is drawn. */
  chair: Point;
  /** The table side: the top side faces down, the bottom side faces up. */
  side: "top" | "bottom";
  slot: number;
  table: number;
}

/** The seat of a staff desk: tables A then B, top side then bottom side, three slots each. */
export function deskSeat(deskIndex: number): Seat {
  const table = Math.floor(deskIndex / 6);
  const side = Math.floor(deskIndex / 3) % 2 === 0 ? "top" : "bottom";
  const slot = deskIndex % 3;
  const bounds = TABLES[table] ?? TABLES[0];
  const x = SLOT_CENTRES[slot]! - 8;
  if (side === "top") {
    const y = bounds.top - 20;
    return { position: { x, y }, facing: "down", chair: { x, y: y - 5 }, side, slot, table };
  }
  const y = bounds.bottom - 6;
  return { position: { x, y }, facing: "up", chair: { x, y: y + 16 }, side, slot, table };
}

/** The standing place in front of the Boss's desk for a desk index. */
export const reviewSpot = (deskIndex: number): Point => ({ x: 300 + 16 * (((deskIndex % 6) + 6) % 6), y: 114 });

export type Place = { kind: "seat"; seat: Point } | { kind: "review"; slot: number } | { kind: "boss" } | { kind: "exit" };

export function placeKey(place: Place): string {
  switch (place.kind) {
    case "seat":
      return `seat:${place.seat.x},${place.seat.y}`;
    case "review":
      return `review:${place.slot}`;
    case "boss":
      return "boss";
    case "exit":
      return "exit";
  }
}

export function placePoint(place: Place): Point {
  switch (place.kind) {
    case "seat":
      return place.seat;
    case "review":
      return reviewSpot(place.slot);
    case "boss":
      return BOSS_SEAT;
    case "exit":
      return DOOR;
  }
}

const same = (a: Point, b: Point) => a.x === b.x && a.y === b.y;

/** The aisle of the list closest to a coordinate; on a tie the earlier one. */
function nearest(aisles: readonly number[], value: number): number {
  let best = aisles[0]!;
  for (const aisle of aisles) if (Math.abs(aisle - value) < Math.abs(best - value)) best = aisle;
  return best;
}

/** The waypoints from `a` to `b` along the aisles (without `a`). */
export function alongAisles(a: Point, b: Point): Point[] {
  if (same(a, b)) return [];
  if (a.x === b.x || a.y === b.y) return [b];
  if (VERTICAL_AISLES.includes(a.x)) return [{ x: a.x, y: b.y }, b];
  if (HORIZONTAL_AISLES.includes(a.y)) {
    const x = nearest(VERTICAL_AISLES, b.x);
    return [{ x, y: a.y }, { x, y: b.y }, b];
  }
  const onAisle = { x: a.x, y: nearest(HORIZONTAL_AISLES, a.y) };
  return [onAisle, ...alongAisles(onAisle, b)];
}

/** The route from a point to a place: waypoints without consecutive repeats, empty when already there. */
export function route(from: Point, place: Place): Point[] {
  const target = placePoint(place);
  if (same(from, target)) return [];
  const inside = from.x > BOSS_ROOM_LEFT;
  const toBoss = place.kind === "review" || place.kind === "boss";
  let points: Point[];
  if (toBoss) {
    points = inside ? [target] : [...alongAisles(from, BOSS_ENTRY_OUTSIDE), BOSS_ENTRY_INSIDE, target];
  } else {
    const prefix = inside ? [BOSS_ENTRY_INSIDE, BOSS_ENTRY_OUTSIDE] : [];
    const start = inside ? BOSS_ENTRY_OUTSIDE : from;
    const approach =
      place.kind === "seat" ? { x: place.seat.x, y: nearest(HORIZONTAL_AISLES, place.seat.y) } : { x: LEFT_AISLE, y: BOTTOM_AISLE };
    points = [...prefix, ...alongAisles(start, approach), target];
  }
  const out: Point[] = [];
  let last = from;
  for (const point of points) {
    if (!same(point, last)) out.push(point);
    last = point;
  }
  return out;
}

/** The length of a walk along waypoints. */
export function routeLength(from: Point, waypoints: readonly Point[]): number {
  let total = 0;
  let at = from;
  for (const point of waypoints) {
    total += Math.hypot(point.x - at.x, point.y - at.y);
    at = point;
  }
  return total;
}
