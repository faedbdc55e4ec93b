import type { Character } from "../cast";
import { PALETTE as P, shade } from "../palette";
import {
  BOSS_DESK,
  BOSS_ROOM_LEFT,
  GLASS_BOTTOM,
  ROOM_HEIGHT,
  ROOM_WIDTH,
  SCALE,
  SLOT_CENTRES,
  TABLES,
  WALL_BOTTOM,
  deskSeat,
  type Facing,
} from "./geometry";
import { poseOf, type Body, type Member, type Pose } from "./motion";

/**
 * Draws one frame of the office in room pixels: the room and its furniture, the characters in their poses,
 * the decorations that follow the ambient clock, the lamp glows and the room's shade. Every shape is a filled
 * rectangle, so that the art stays sharp when the canvas is enlarged.
 */

type Ctx = CanvasRenderingContext2D;

function rect(ctx: Ctx, colour: string, x: number, y: number, width: number, height: number): void {
  ctx.fillStyle = colour;
  ctx.fillRect(Math.round(x), Math.round(y), width, height);
}

/** A one-pixel frame around a rectangle. */
function outline(ctx: Ctx, colour: string, x: number, y: number, width: number, height: number): void {
  rect(ctx, colour, x, y, width, 1);
  rect(ctx, colour, x, y + height - 1, width, 1);
  rect(ctx, colour, x, y, 1, height);
  rect(ctx, colour, x + width - 1, y, 1, height);
}

// ---- The room

function drawFloor(ctx: Ctx): void {
  rect(ctx, P.floorA, 0, WALL_BOTTOM, ROOM_WIDTH, ROOM_HEIGHT - WALL_BOTTOM);
  for (let y = WALL_BOTTOM; y < ROOM_HEIGHT; y += 12) {
    for (let x = ((y - WALL_BOTTOM) / 12) % 2 === 0 ? 0 : 12; x < ROOM_WIDTH; x += 24) rect(ctx, P.floorB, x, y, 12, 12);
    rect(ctx, P.floorLine, 0, y, ROOM_WIDTH, 1);
  }
  for (const top of [60, 150]) {
    rect(ctx, P.rugEdge, 16, top, 228, 62);
    rect(ctx, P.rug, 18, top + 2, 224, 58);
    for (let y = top + 6; y < top + 58; y += 8) rect(ctx, P.rugAlt, 22, y, 216, 3);
  }
}

function drawWall(ctx: Ctx): void {
  rect(ctx, P.wall, 0, 0, ROOM_WIDTH, WALL_BOTTOM);
  rect(ctx, P.wallHi, 0, 0, ROOM_WIDTH, 3);
  rect(ctx, P.wallLow, 0, WALL_BOTTOM - 4, ROOM_WIDTH, 4);
  rect(ctx, P.trim, 0, WALL_BOTTOM - 1, ROOM_WIDTH, 1);
  // Windows with a night sky.
  const stars = [
    [4, 3],
    [17, 6],
    [29, 2],
    [9, 10],
    [33, 9],
  ];
  for (const left of [28, 98, 168]) {
    rect(ctx, P.metalLow, left - 1, 5, 42, 20);
    rect(ctx, P.sky, left, 6, 40, 18);
    rect(ctx, P.skyHi, left, 18, 40, 6);
    for (const [sx, sy] of stars) rect(ctx, P.star, left + sx!, 6 + sy!, 1, 1);
    rect(ctx, P.metal, left + 19, 6, 2, 18);
    rect(ctx, P.metalHi, left, 14, 40, 1);
  }
  // A shelf with books and a plant between the windows and the Boss's room.
  rect(ctx, P.woodLow, 222, 20, 44, 2);
  const books = [P.mind, P.accent, P.ok, P.alert, P.warn, P.mindDark];
  books.forEach((colour, i) => rect(ctx, colour, 224 + i * 4, 12, 3, 8));
  rect(ctx, P.pot, 252, 15, 6, 5);
  rect(ctx, P.leaf, 250, 9, 10, 6);
  rect(ctx, P.leafHi, 253, 8, 3, 2);
}

/** A monitor whose screen's top-left corner is (x, y): four code lines that change with the clock. */
function drawMonitor(ctx: Ctx, x: number, y: number, clock: number, offset: number, colour: string, stand: boolean): void {
  rect(ctx, P.metalLow, x - 1, y - 1, 16, 10);
  rect(ctx, P.screen, x, y, 14, 8);
  for (let i = 0; i < 4; i++) {
    const length = Math.min(10, 3 + ((Math.floor((clock + offset) / 420) + 3 * i + x) % 8));
    rect(ctx, i === 0 ? colour : P.screenHi, x + 2, y + 1 + 2 * i, length, 1);
  }
  if (stand) rect(ctx, P.metal, x + 6, y + 9, 3, 2);
}

function drawBossRoom(ctx: Ctx, clock: number): void {
  // Wooden floor.
  for (let y = WALL_BOTTOM; y < GLASS_BOTTOM; y += 6) {
    rect(ctx, ((y - WALL_BOTTOM) / 6) % 2 === 0 ? P.woodFloorA : P.woodFloorB, BOSS_ROOM_LEFT, y, ROOM_WIDTH - BOSS_ROOM_LEFT, 6);
  }
  // The Boss's desk with two monitors.
  const d = BOSS_DESK;
  drawMonitor(ctx, d.x + 12, d.y - 8, clock, 0, P.accent, true);
  drawMonitor(ctx, d.x + 44, d.y - 8, clock, 700, P.alert, true);
  rect(ctx, P.woodLow, d.x, d.y + 4, d.width, d.height - 4);
  rect(ctx, P.wood, d.x, d.y + 2, d.width, d.height - 8);
  rect(ctx, P.woodHi, d.x, d.y + 2, d.width, 2);
  rect(ctx, P.lineStrong, d.x + 27, d.y + 6, 16, 3);
  // Server rack: each unit's two lights run a three-step cycle, one unit a step ahead of the one above.
  rect(ctx, P.metalLow, 382, 38, 14, 40);
  for (let unit = 0; unit < 6; unit++) {
    const y = 40 + unit * 6;
    rect(ctx, P.metal, 383, y, 12, 5);
    const step = (Math.floor(clock / 300) + unit) % 3;
    rect(ctx, step === 0 ? P.ok : P.metalLow, 385, y + 2, 2, 1);
    rect(ctx, step === 1 ? P.accent : P.metalLow, 389, y + 2, 2, 1);
  }
  // A cabinet with a small screen whose dot moves across in five steps.
  rect(ctx, P.woodLow, 360, 120, 30, 22);
  rect(ctx, P.wood, 361, 121, 28, 4);
  rect(ctx, P.screen, 366, 128, 17, 6);
  rect(ctx, P.accent, 367 + 3 * (Math.floor(clock / 250) % 5), 130, 2, 2);
  // A plant in the corner.
  rect(ctx, P.pot, 291, 130, 8, 8);
  rect(ctx, P.leafDark, 288, 118, 14, 12);
  rect(ctx, P.leaf, 290, 116, 10, 10);
  rect(ctx, P.leafHi, 293, 117, 3, 3);
  // The glass wall with the door opening, and the room's lower edge.
  rect(ctx, P.glass, BOSS_ROOM_LEFT, WALL_BOTTOM, 3, 54);
  rect(ctx, P.glass, BOSS_ROOM_LEFT, 110, 3, GLASS_BOTTOM - 110);
  rect(ctx, P.glassHi, BOSS_ROOM_LEFT + 1, WALL_BOTTOM + 4, 1, 46);
  rect(ctx, P.glassHi, BOSS_ROOM_LEFT + 1, 114, 1, 28);
  rect(ctx, P.metal, BOSS_ROOM_LEFT, 86, 3, 2);
  rect(ctx, P.metal, BOSS_ROOM_LEFT, 110, 3, 2);
  rect(ctx, P.glass, BOSS_ROOM_LEFT, GLASS_BOTTOM, ROOM_WIDTH - BOSS_ROOM_LEFT, 2);
  rect(ctx, P.glassHi, BOSS_ROOM_LEFT, GLASS_BOTTOM, ROOM_WIDTH - BOSS_ROOM_LEFT, 1);
}

function drawHallFurniture(ctx: Ctx): void {
  // Water cooler by the Boss's room.
  rect(ctx, P.metalLow, 250, 44, 12, 22);
  rect(ctx, P.glassHi, 251, 36, 10, 9);
  rect(ctx, P.sky, 252, 38, 8, 6);
  rect(ctx, P.metal, 252, 50, 8, 3);
  // A sofa in the lower right of the hall.
  rect(ctx, P.mindDark, 300, 196, 80, 10);
  rect(ctx, P.mind, 300, 204, 80, 14);
  rect(ctx, P.mindDark, 296, 200, 6, 20);
  rect(ctx, P.mindDark, 378, 200, 6, 20);
  rect(ctx, P.lineStrong, 304, 218, 4, 4);
  rect(ctx, P.lineStrong, 372, 218, 4, 4);
  // Plants at the hall's ends.
  for (const [x, y] of [
    [250, 150],
    [388, 230],
  ]) {
    rect(ctx, P.pot, x! + 2, y! + 10, 8, 8);
    rect(ctx, P.leafDark, x!, y!, 12, 11);
    rect(ctx, P.leaf, x! + 2, y! - 2, 8, 9);
    rect(ctx, P.leafHi, x! + 4, y! - 1, 3, 3);
  }
}

function drawChair(ctx: Ctx, x: number, y: number, facing: Facing): void {
  if (facing === "down") {
    // Seen from behind the sitter: the backrest over the seat.
    rect(ctx, P.metalLow, x + 3, y, 10, 8);
    rect(ctx, P.metal, x + 4, y + 1, 8, 5);
    rect(ctx, P.metalLow, x + 3, y + 8, 10, 3);
  } else {
    rect(ctx, P.metalLow, x + 3, y, 10, 4);
    rect(ctx, P.metal, x + 4, y + 2, 8, 5);
    rect(ctx, P.metalLow, x + 7, y + 7, 2, 2);
  }
}

const TOP_LINE_COLOURS = [P.accent, P.ok, P.mind];
const BOTTOM_LINE_COLOURS = [P.mind, P.accent, P.ok];

function drawTable(ctx: Ctx, table: number, clock: number): void {
  const t = TABLES[table]!;
  rect(ctx, P.woodLow, t.left, t.top + 2, t.right - t.left, t.bottom - t.top);
  rect(ctx, P.wood, t.left, t.top, t.right - t.left, t.bottom - t.top - 2);
  rect(ctx, P.woodHi, t.left, t.top, t.right - t.left, 1);
  // Each slot has a keyboard and a monitor on each side: the top side's toward the top edge.
  SLOT_CENTRES.forEach((centre, slot) => {
    rect(ctx, P.lineStrong, centre - 5, t.top, 10, 2);
    drawMonitor(ctx, centre - 7, t.top + 3, clock, 300 * slot, TOP_LINE_COLOURS[slot]!, false);
    drawMonitor(ctx, centre - 7, t.top + 13, clock, 500 * slot + 200, BOTTOM_LINE_COLOURS[slot]!, false);
    rect(ctx, P.lineStrong, centre - 5, t.bottom - 2, 10, 2);
  });
}

function drawLowerHall(ctx: Ctx, clock: number): void {
  // The floor robot crosses the hall in 4.5 s and comes back in 4.5 s; its light blinks every 400 ms.
  const t = clock % 9000;
  const robotX = t < 4500 ? 20 + (200 * t) / 4500 : 220 - (200 * (t - 4500)) / 4500;
  const goingRight = t < 4500;
  rect(ctx, P.shadowSoft, robotX - 1, 147, 12, 2);
  rect(ctx, P.metal, robotX, 140, 10, 7);
  rect(ctx, P.metalHi, robotX + 1, 140, 8, 2);
  if (Math.floor(clock / 400) % 2 === 0) rect(ctx, P.ok, goingRight ? robotX + 8 : robotX + 1, 143, 1, 1);
  // The device by the door, whose status light blinks every 500 ms.
  rect(ctx, P.metalLow, 44, 226, 12, 16);
  rect(ctx, P.screen, 46, 229, 8, 5);
  rect(ctx, Math.floor(clock / 500) % 2 === 0 ? P.ok : P.okDark, 49, 237, 2, 2);
  // The door itself.
  rect(ctx, P.woodLow, 20, 244, 24, 16);
  rect(ctx, P.wood, 22, 246, 20, 14);
  rect(ctx, P.accentDark, 38, 252, 2, 2);
  // Boxes, a cabinet and the whiteboard.
  rect(ctx, P.woodLow, 100, 236, 18, 14);
  rect(ctx, P.wood, 101, 237, 16, 5);
  rect(ctx, P.woodLow, 114, 226, 14, 11);
  rect(ctx, P.wood, 115, 227, 12, 4);
  rect(ctx, P.metalLow, 150, 230, 28, 24);
  rect(ctx, P.metal, 151, 231, 26, 10);
  rect(ctx, P.metal, 151, 243, 26, 10);
  rect(ctx, P.metalHi, 162, 235, 4, 1);
  rect(ctx, P.metalHi, 162, 247, 4, 1);
  rect(ctx, P.metalLow, 196, 214, 44, 30);
  rect(ctx, P.text, 198, 216, 40, 24);
  rect(ctx, P.mind, 202, 220, 18, 1);
  rect(ctx, P.accent, 202, 224, 26, 1);
  rect(ctx, P.ok, 202, 228, 12, 1);
  rect(ctx, P.alert, 218, 232, 14, 4);
  // The cat, breathing every 700 ms.
  const rise = Math.floor(clock / 700) % 2;
  rect(ctx, P.shadowSoft, 266, 250, 14, 2);
  rect(ctx, "#d0a06a", 266, 244 - rise, 12, 6 + rise);
  rect(ctx, "#d0a06a", 276, 240 - rise, 6, 5);
  rect(ctx, "#d0a06a", 276, 238 - rise, 1, 2);
  rect(ctx, "#d0a06a", 280, 238 - rise, 1, 2);
  rect(ctx, "#a8773f", 262, 246 - rise, 5, 2);
  rect(ctx, "#1d1a1c", 278, 241 - rise, 1, 1);
}

function drawLights(ctx: Ctx): void {
  for (const x of [80, 180, 340]) {
    const glow = ctx.createRadialGradient(x, 30, 0, x, 30, 70);
    glow.addColorStop(0, "rgba(237, 161, 82, 0.1)");
    glow.addColorStop(1, "rgba(237, 161, 82, 0)");
    ctx.fillStyle = glow;
    ctx.fillRect(x - 70, 0, 140, 100);
  }
  const shade = ctx.createLinearGradient(0, 0, 0, ROOM_HEIGHT);
  shade.addColorStop(0, "rgba(0, 0, 0, 0.2)");
  shade.addColorStop(0.45, "rgba(0, 0, 0, 0)");
  shade.addColorStop(1, "rgba(0, 0, 0, 0.28)");
  ctx.fillStyle = shade;
  ctx.fillRect(0, 0, ROOM_WIDTH, ROOM_HEIGHT);
}

// ---- The characters

const WALK_BOB = [0, -1, 0, 0];
const WALK_LEG = [0, -2, 0, 2];
const WALK_ARM = [0, 1, 0, -1];
const TYPE_ARM = [0, -1, 0, -1];
const EYE = "#1d1a1c";

function drawHair(ctx: Ctx, c: Character, x: number, y: number, facing: Facing): void {
  const hair = c.hair;
  const back = facing === "up";
  switch (c.hairStyle) {
    case "cap":
      rect(ctx, P.alertDark, x + 3, y + 1, 10, 3);
      rect(ctx, P.alert, x + 3, y + 3, 10, 1);
      if (!back) rect(ctx, P.alertDark, facing === "left" ? x + 1 : x + 9, y + 4, facing === "down" ? 0 : 5, 1);
      if (facing === "down") rect(ctx, P.alertDark, x + 5, y + 4, 6, 1);
      break;
    case "beanie":
      rect(ctx, P.okDark, x + 3, y, 10, 4);
      rect(ctx, P.ok, x + 3, y + 3, 10, 1);
      break;
    case "afro":
      rect(ctx, hair, x + 2, y - 1, 12, 5);
      rect(ctx, hair, x + 2, y + 3, 2, 5);
      rect(ctx, hair, x + 12, y + 3, 2, 5);
      break;
    case "curly":
      rect(ctx, hair, x + 3, y, 10, 4);
      for (const dx of [3, 6, 9, 12]) rect(ctx, shade(hair, 24), x + dx, y, 1, 1);
      rect(ctx, hair, x + 3, y + 4, 1, 4);
      rect(ctx, hair, x + 12, y + 4, 1, 4);
      break;
    case "buzz":
      rect(ctx, hair, x + 4, y + 2, 8, 2);
      break;
    case "mohawk":
      rect(ctx, hair, x + 7, y - 1, 2, 4);
      rect(ctx, shade(hair, 20), x + 4, y + 2, 8, 1);
      break;
    case "bun":
      rect(ctx, hair, x + 6, y - 1, 4, 2);
      rect(ctx, hair, x + 4, y + 1, 8, 3);
      rect(ctx, hair, x + 4, y + 4, 1, 3);
      rect(ctx, hair, x + 11, y + 4, 1, 3);
      break;
    case "long":
      rect(ctx, hair, x + 3, y + 1, 10, 3);
      rect(ctx, hair, x + 3, y + 4, 1, 8);
      rect(ctx, hair, x + 12, y + 4, 1, 8);
      break;
    case "ponytail":
      rect(ctx, hair, x + 4, y + 1, 8, 3);
      rect(ctx, hair, facing === "left" ? x + 12 : x + 2, y + 3, 2, 6);
      break;
    case "bob":
      rect(ctx, hair, x + 3, y + 1, 10, 3);
      rect(ctx, hair, x + 3, y + 4, 2, 5);
      rect(ctx, hair, x + 11, y + 4, 2, 5);
      break;
    case "headphones":
      rect(ctx, hair, x + 4, y + 1, 8, 3);
      rect(ctx, P.lineStrong, x + 3, y, 10, 1);
      rect(ctx, P.lineStrong, x + 2, y + 3, 2, 4);
      rect(ctx, P.lineStrong, x + 12, y + 3, 2, 4);
      rect(ctx, P.accent, x + 2, y + 4, 1, 1);
      rect(ctx, P.accent, x + 13, y + 4, 1, 1);
      break;
    case "short":
      rect(ctx, hair, x + 4, y + 1, 8, 3);
      rect(ctx, hair, x + 4, y + 4, 1, 2);
      rect(ctx, hair, x + 11, y + 4, 1, 2);
      break;
  }
}

/** One character, its top-left corner at (x, y), 16 wide and 24 high. */
export function drawCharacter(ctx: Ctx, c: Character, x0: number, y0: number, facing: Facing, pose: Pose, frame: number): void {
  const x = Math.round(x0);
  const seated = pose === "sit" || pose === "type" || pose === "sleep";
  const bob = pose === "walk" ? (WALK_BOB[frame] ?? 0) : 0;
  const y = Math.round(y0) + bob;
  const headDrop = pose === "sleep" ? 1 : 0;
  const head = y + 3 + headDrop;

  if (!seated) rect(ctx, P.shadow, x + 4, Math.round(y0) + 23, 9, 1);

  // Legs, or the lap when seated.
  if (seated) {
    rect(ctx, shade(c.trousers, -14), x + 5, y + 19, 6, 3);
  } else {
    const shift = pose === "walk" ? (WALK_LEG[frame] ?? 0) : 0;
    rect(ctx, c.trousers, x + 4, y + 19 + shift, 3, 4);
    rect(ctx, shade(c.trousers, -10), x + 9, y + 19 - shift, 3, 4);
  }

  // The shirt, its lower band and, seen from the front, the collar's highlight.
  rect(ctx, c.shirt, x + 4, y + 12, 8, 7);
  rect(ctx, c.shirtShade, x + 4, y + 17, 8, 2);
  if (facing === "down") rect(ctx, shade(c.shirt, 22), x + 7, y + 12, 2, 4);

  // Arms and hands.
  const swing = pose === "walk" ? (WALK_ARM[frame] ?? 0) : pose === "type" ? (TYPE_ARM[frame] ?? 0) : 0;
  const armY = y + 12 + (pose === "type" ? -1 : 0);
  rect(ctx, c.shirtShade, x + 2, armY + swing, 2, 5);
  rect(ctx, c.shirtShade, x + 12, armY - swing, 2, 5);
  rect(ctx, c.skin, x + 2, armY + 5 + swing, 2, 2);
  rect(ctx, c.skin, x + 12, armY + 5 - swing, 2, 2);

  // Head, chin band and neck.
  rect(ctx, c.skin, x + 4, head, 8, 8);
  rect(ctx, shade(c.skin, -12), x + 4, head + 6, 8, 2);
  rect(ctx, shade(c.skin, -34), x + 6, head + 8, 4, 1);

  if (facing === "up") {
    // From behind, the back of the hair covers the head.
    rect(ctx, c.hair, x + 4, head, 8, 7);
    drawHair(ctx, c, x, head - 2, facing);
    return;
  }

  const closed = pose === "sleep";
  if (facing === "down") {
    if (c.beard) rect(ctx, shade(c.hair, 8), x + 5, head + 5, 6, 2);
    if (closed) {
      rect(ctx, EYE, x + 5, head + 3, 3, 1);
      rect(ctx, EYE, x + 8, head + 3, 3, 1);
    } else {
      rect(ctx, EYE, x + 6, head + 2, 1, 2);
      rect(ctx, EYE, x + 9, head + 2, 1, 2);
    }
    rect(ctx, shade(c.skin, -46), x + 7, head + 5, 2, 1);
    if (c.glasses) {
      outline(ctx, P.mind, x + 4, head + 1, 3, 3);
      outline(ctx, P.mind, x + 9, head + 1, 3, 3);
      rect(ctx, shade(P.mind, -40), x + 7, head + 2, 2, 1);
    }
  } else {
    // From the side: one eye, the glasses and the beard on that side, and a strip of hair at the back.
    const front = facing === "left" ? x + 4 : x + 9;
    const backSide = facing === "left" ? x + 10 : x + 4;
    rect(ctx, c.hair, backSide, head, 2, 6);
    if (c.beard) rect(ctx, shade(c.hair, 8), facing === "left" ? x + 4 : x + 6, head + 5, 6, 2);
    if (closed) rect(ctx, EYE, front, head + 3, 3, 1);
    else rect(ctx, EYE, front + 1, head + 2, 1, 2);
    rect(ctx, shade(c.skin, -46), facing === "left" ? x + 4 : x + 10, head + 5, 2, 1);
    if (c.glasses) outline(ctx, P.mind, front, head + 1, 3, 3);
  }
  drawHair(ctx, c, x, head - 2, facing);
}

// ---- The frame

/** Draws the whole room with its members' bodies, at the ambient clock. */
export function drawOffice(ctx: Ctx, members: readonly Member[], bodies: ReadonlyMap<string, Body>, clock: number): void {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ROOM_WIDTH * SCALE, ROOM_HEIGHT * SCALE);
  ctx.imageSmoothingEnabled = false;
  ctx.scale(SCALE, SCALE);

  drawFloor(ctx);
  drawWall(ctx);
  drawBossRoom(ctx, clock);
  drawHallFurniture(ctx);

  const entries = members.flatMap((member, order) => {
    const body = bodies.get(member.terminalId);
    return body === undefined ? [] : [{ member, body, order, ...poseOf(member, body, clock, order) }];
  });
  const seatedAt = (side: "top" | "bottom") =>
    entries.filter(
      (e) => !e.member.isBoss && (e.pose === "sit" || e.pose === "type") && deskSeat(e.member.reviewSlot).side === side,
    );
  const seatedIds = new Set([...seatedAt("top"), ...seatedAt("bottom")].map((e) => e.member.terminalId));
  const draw = (e: (typeof entries)[number]) => drawCharacter(ctx, e.member.character, e.body.x, e.body.y, e.body.facing, e.pose, e.frame);

  for (let desk = 0; desk < 12; desk++) {
    const seat = deskSeat(desk);
    if (seat.side === "top") drawChair(ctx, seat.chair.x, seat.chair.y, "down");
  }
  seatedAt("top").forEach(draw);
  drawTable(ctx, 0, clock);
  drawTable(ctx, 1, clock);
  for (let desk = 0; desk < 12; desk++) {
    const seat = deskSeat(desk);
    if (seat.side === "bottom") drawChair(ctx, seat.chair.x, seat.chair.y, "up");
  }
  seatedAt("bottom").forEach(draw);

  const others = entries.filter((e) => !seatedIds.has(e.member.terminalId)).sort((a, b) => a.body.y - b.body.y);
  for (const e of others) {
    if (e.pose === "sleep" || e.member.isBoss) drawChair(ctx, e.body.x, e.body.y - 5, "down");
    draw(e);
  }

  drawLowerHall(ctx, clock);
  drawLights(ctx);
}
