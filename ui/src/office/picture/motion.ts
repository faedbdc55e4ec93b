import { BOSS, staffCharacter, type Character } from "../cast";
import type { Activity, Scene } from "../scene";
import { BOSS_SEAT, DOOR, deskSeat, placeKey, placePoint, route, type Facing, type Place, type Point } from "./geometry";

/**
 * Who is on the picture and how their bodies move: one member per actor with a character (the Boss first,
 * then the staff in scene order), one body per member that walks the routes at 46 room pixels per second,
 * and the pose and frame each body is drawn in.
 */

export interface Member {
  terminalId: string;
  activity: Activity;
  character: Character;
  seat: Point;
  seatFacing: Facing;
  /** The desk index, which picks the review spot. */
  reviewSlot: number;
  isBoss: boolean;
}

export interface Body {
  terminalId: string;
  x: number;
  y: number;
  facing: Facing;
  walkPhase: number;
  isMoving: boolean;
  /** The waypoints still ahead. */
  path: Point[];
  placeKey: string;
}

export const WALK_SPEED = 46;
export const LONGEST_FRAME_MS = 120;
const PHASE_PIXELS = 8;

/** The members of the picture: only actors with a character are drawn. */
export function membersOf(scene: Scene): Member[] {
  const members: Member[] = [];
  if (scene.boss !== null) {
    members.push({
      terminalId: scene.boss.terminalId,
      activity: scene.boss.activity,
      character: BOSS,
      seat: BOSS_SEAT,
      seatFacing: "down",
      reviewSlot: 0,
      isBoss: true,
    });
  }
  for (const actor of scene.staff) {
    const character = staffCharacter(actor.deskIndex);
    if (character === null) continue;
    const seat = deskSeat(actor.deskIndex);
    members.push({
      terminalId: actor.terminalId,
      activity: actor.activity,
      character,
      seat: seat.position,
      seatFacing: seat.facing,
      reviewSlot: actor.deskIndex,
      isBoss: false,
    });
  }
  return members;
}

export function placeOf(member: Member): Place {
  if (member.isBoss) return { kind: "boss" };
  switch (member.activity) {
    case "delivering":
    case "awaiting-review":
      return { kind: "review", slot: member.reviewSlot };
    case "leaving":
      return { kind: "exit" };
    default:
      return { kind: "seat", seat: member.seat };
  }
}

const restingFacing = (member: Member, place: Place): Facing => (place.kind === "seat" || place.kind === "boss" ? member.seatFacing : "down");

function standAt(body: Body, member: Member, place: Place): void {
  const point = placePoint(place);
  body.x = point.x;
  body.y = point.y;
  body.path = [];
  body.isMoving = false;
  body.walkPhase = 0;
  body.facing = restingFacing(member, place);
}

/**
 * Brings the bodies in line with the members: bodies of members that left the picture go; a new staff body
 * of an arriving actor comes in from the door while the office animates, any other new body starts at its
 * place; a body whose place changed gets a route from where it stands. Without animation every body stands
 * at its place. The Boss never walks.
 */
export function syncBodies(bodies: Map<string, Body>, members: readonly Member[], animated: boolean): void {
  const present = new Set(members.map((member) => member.terminalId));
  for (const id of Array.from(bodies.keys())) if (!present.has(id)) bodies.delete(id);
  for (const member of members) {
    const place = placeOf(member);
    const key = placeKey(place);
    let body = bodies.get(member.terminalId);
    if (body === undefined) {
      body = { terminalId: member.terminalId, x: 0, y: 0, facing: "down", walkPhase: 0, isMoving: false, path: [], placeKey: key };
      bodies.set(member.terminalId, body);
      standAt(body, member, place);
      if (animated && !member.isBoss && member.activity === "arriving") {
        body.x = DOOR.x;
        body.y = DOOR.y;
        body.path = route(DOOR, place);
      }
      continue;
    }
    if (member.isBoss || !animated) {
      body.placeKey = key;
      standAt(body, member, place);
      continue;
    }
    if (body.placeKey !== key) {
      body.placeKey = key;
      body.path = route({ x: body.x, y: body.y }, place);
    }
  }
}

function facingTowards(dx: number, dy: number): Facing {
  if (Math.abs(dx) >= Math.abs(dy)) return dx < 0 ? "left" : "right";
  return dy < 0 ? "up" : "down";
}

/**
 * One frame of walking: the body moves toward its next waypoint by 46 × min(elapsed, 120) / 1000 pixels;
 * reaching it ends the frame's step there. At the end of the route it takes its place's facing.
 */
export function stepBody(body: Body, member: Member, elapsedMs: number): void {
  const next = body.path[0];
  if (next === undefined) {
    if (body.isMoving) {
      body.isMoving = false;
      body.walkPhase = 0;
      body.facing = restingFacing(member, placeOf(member));
    }
    return;
  }
  const budget = (WALK_SPEED * Math.min(Math.max(elapsedMs, 0), LONGEST_FRAME_MS)) / 1000;
  const dx = next.x - body.x;
  const dy = next.y - body.y;
  const distance = Math.hypot(dx, dy);
  if (distance > 0) body.facing = facingTowards(dx, dy);
  if (budget >= distance) {
    body.x = next.x;
    body.y = next.y;
    body.walkPhase += distance / PHASE_PIXELS;
    body.path = body.path.slice(1);
    if (body.path.length === 0) {
      body.isMoving = false;
      body.walkPhase = 0;
      body.facing = restingFacing(member, placeOf(member));
    } else {
      body.isMoving = true;
    }
    return;
  }
  body.x += (dx / distance) * budget;
  body.y += (dy / distance) * budget;
  body.walkPhase += budget / PHASE_PIXELS;
  body.isMoving = true;
}

export const isWalking = (body: Body) => body.isMoving || body.path.length > 0;

export type Pose = "walk" | "sleep" | "type" | "sit" | "idle";

const seatedAt = (body: Body, seat: Point) => Math.abs(body.x - seat.x) <= 1 && Math.abs(body.y - seat.y) <= 1;

/** The pose and frame (0 to 3) a body is drawn in; `order` is the member's position on the picture. */
export function poseOf(member: Member, body: Body, clock: number, order: number): { pose: Pose; frame: number } {
  if (body.isMoving) return { pose: "walk", frame: Math.floor(body.walkPhase) % 4 };
  if (member.activity === "sleeping") return { pose: "sleep", frame: 0 };
  if (seatedAt(body, member.seat)) {
    if (member.activity === "working" || member.activity === "reworking") {
      return { pose: "type", frame: Math.floor(clock / 190 + 2 * order) % 4 };
    }
    return { pose: "sit", frame: 0 };
  }
  return { pose: "idle", frame: 0 };
}

/** Whether a leaving member's body stands at the door with nothing left to walk. */
export const atDoor = (member: Member, body: Body) =>
  member.activity === "leaving" && body.path.length === 0 && body.x === DOOR.x && body.y === DOOR.y;
