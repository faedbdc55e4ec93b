import { ROOM_HEIGHT, ROOM_WIDTH } from "./geometry";
import { drawOffice } from "./draw";
import { atDoor, isWalking, membersOf, stepBody, syncBodies, type Body, type Member } from "./motion";
import type { Scene } from "../scene";

export type FrameResult = "walking" | "ambient" | "still";

const AMBIENT_PAUSE_MS = 95;

export interface PictureParts {
  canvas: HTMLCanvasElement;
  stage: HTMLElement;
  /** The bubble element of a terminal's actor, when the page shows one. */
  bubble: (terminalId: string) => HTMLElement | undefined;
  actorLeft: (terminalId: string) => void;
}

/** Where a bubble points: over the body's head, higher for odd desks so that neighbours' bubbles stack. */
export function bubbleAnchor(body: Body, member: Member): { left: string; top: string } {
  const k = member.activity === "sleeping" ? 0 : member.isBoss ? 2 : member.reviewSlot;
  return {
    left: `${((body.x + 8) / ROOM_WIDTH) * 100}%`,
    top: `${((body.y - 2 - 13 * (k % 3)) / ROOM_HEIGHT) * 100}%`,
  };
}

/**
 * The picture's frame loop: keeps the bodies, the ambient clock and the departures already reported, draws a
 * frame at the display's pace while someone walks, every 95 ms while the office only lives, once per change
 * while it is still, and none while the picture cannot be seen.
 *
 * Threading: the page's event loop only.
 */
export class PictureLoop {
  private readonly context: CanvasRenderingContext2D | null;
  private readonly bodies = new Map<string, Body>();
  private readonly reported = new Set<string>();
  private members: Member[] = [];
  private animated = false;
  private clock = 0;
  private lastTime = 0;
  private freshWake = true;
  private frameRequest: number | null = null;
  private pause: ReturnType<typeof setTimeout> | null = null;
  private intersecting = true;
  private observer: IntersectionObserver | null = null;
  private running = false;

  constructor(private readonly parts: PictureParts) {
    this.context = parts.canvas.getContext("2d");
  }

  start(): void {
    if (this.context === null || this.running) return;
    this.running = true;
    document.addEventListener("visibilitychange", this.wake);
    if (typeof IntersectionObserver === "function") {
      this.observer = new IntersectionObserver((entries) => {
        const last = entries[entries.length - 1];
        if (last !== undefined) this.intersecting = last.isIntersecting;
        this.wake();
      });
      this.observer.observe(this.parts.stage);
    }
    this.wake();
  }

  stop(): void {
    this.running = false;
    this.cancel();
    document.removeEventListener("visibilitychange", this.wake);
    this.observer?.disconnect();
    this.observer = null;
    this.bodies.clear();
    this.reported.clear();
  }

  /** A new scene or animation state: the bodies follow it and a frame is drawn soon. */
  setScene(scene: Scene, animated: boolean): void {
    this.members = membersOf(scene);
    if (!animated) this.clock = 0;
    this.animated = animated;
    syncBodies(this.bodies, this.members, animated);
    this.wake();
  }

  private visible(): boolean {
    return document.visibilityState !== "hidden" && this.intersecting;
  }

  private cancel(): void {
    if (this.frameRequest !== null) cancelAnimationFrame(this.frameRequest);
    if (this.pause !== null) clearTimeout(this.pause);
    this.frameRequest = null;
    this.pause = null;
  }

  /** A frame at the next display refresh, whose elapsed time counts as 0; nothing while unseen. */
  readonly wake = (): void => {
    if (!this.running) return;
    if (!this.visible()) {
      this.cancel();
      return;
    }
    if (this.frameRequest !== null) return;
    if (this.pause !== null) clearTimeout(this.pause);
    this.pause = null;
    this.freshWake = true;
    this.frameRequest = requestAnimationFrame(this.frame);
  };

  private readonly frame = (time: number): void => {
    this.frameRequest = null;
    if (!this.running || this.context === null) return;
    const elapsed = this.freshWake ? 0 : Math.max(0, time - this.lastTime);
    this.freshWake = false;
    this.lastTime = time;
    const result = this.draw(elapsed);
    if (!this.visible() || result === "still") return;
    if (result === "walking") {
      this.frameRequest = requestAnimationFrame(this.frame);
    } else {
      this.pause = setTimeout(() => {
        this.pause = null;
        this.frameRequest = requestAnimationFrame(this.frame);
      }, AMBIENT_PAUSE_MS);
    }
  };

  private draw(elapsed: number): FrameResult {
    const context = this.context!;
    if (this.animated) {
      this.clock += elapsed;
      for (const member of this.members) {
        const body = this.bodies.get(member.terminalId);
        if (body !== undefined) stepBody(body, member, elapsed);
      }
    }
    drawOffice(context, this.members, this.bodies, this.animated ? this.clock : 0);
    this.placeBubbles();
    this.reportDepartures();
    if (!this.animated) return "still";
    return this.members.some((member) => {
      const body = this.bodies.get(member.terminalId);
      return body !== undefined && isWalking(body);
    })
      ? "walking"
      : "ambient";
  }

  private placeBubbles(): void {
    for (const member of this.members) {
      const element = this.parts.bubble(member.terminalId);
      const body = this.bodies.get(member.terminalId);
      if (element === undefined) continue;
      if (body === undefined) {
        element.dataset.placed = "false";
        continue;
      }
      const anchor = bubbleAnchor(body, member);
      element.style.left = anchor.left;
      element.style.top = anchor.top;
      element.dataset.placed = "true";
    }
  }

  private reportDepartures(): void {
    const leaving = new Set<string>();
    for (const member of this.members) {
      if (member.activity !== "leaving") continue;
      leaving.add(member.terminalId);
      const body = this.bodies.get(member.terminalId);
      if (body !== undefined && atDoor(member, body) && !this.reported.has(member.terminalId)) {
        this.reported.add(member.terminalId);
        this.parts.actorLeft(member.terminalId);
      }
    }
    // A terminal is reported again only after it stopped leaving and left anew.
    for (const id of Array.from(this.reported)) if (!leaving.has(id)) this.reported.delete(id);
  }
}
