import { z } from "zod";
import type { PanelTask } from "../conductor/rail-model";
import { BOSS, staffCharacter, type Character } from "./cast";
import { BOSS_PHRASES, STAFF_PHRASES, officeTexts as T } from "./texts";

/**
 * How a workstation's terminals become the office's scene: the maestro as the Boss, every other terminal a
 * member of staff with a desk, an activity from its status and its previous activity, and a speech. Leaving
 * staff depart when the picture reports them at the door, or at the latest 12 s after they started leaving.
 * Everything here is pure: the office memory goes in and a new one comes out.
 */

export type Activity = "arriving" | "working" | "delivering" | "awaiting-review" | "reworking" | "leaving" | "sleeping";

/** The terminal fields the office reads. */
export const officeTerminalSchema = z.object({
  id: z.string().min(1),
  name: z.string().catch(""),
  role: z.string().catch("subagent"),
  status: z.string(),
  workstationId: z.string().nullable().optional().catch(undefined),
});
export type OfficeTerminal = z.infer<typeof officeTerminalSchema>;

/** The workstation's terminals, in the order received; anything that is not a terminal is skipped. */
export function officeTerminals(all: readonly unknown[], workstationId: string): OfficeTerminal[] {
  return all
    .map((value) => officeTerminalSchema.safeParse(value))
    .flatMap((parsed) => (parsed.success && parsed.data.workstationId === workstationId ? [parsed.data] : []));
}

/** Whether two lists hold the same terminals with the same fields the office reads, in the same order. */
export function sameOfficeTerminals(a: readonly OfficeTerminal[], b: readonly OfficeTerminal[]): boolean {
  return (
    a.length === b.length &&
    a.every((t, i) => {
      const u = b[i]!;
      return t.id === u.id && t.name === u.name && t.role === u.role && t.status === u.status && t.workstationId === u.workstationId;
    })
  );
}

export interface Actor {
  terminalId: string;
  name: string;
  activity: Activity;
  speech: string;
  /** 0 for the Boss; the desk for staff; -1 when unknown. */
  deskIndex: number;
}

export interface Scene {
  boss: Actor | null;
  staff: Actor[];
}

/** What the office remembers of one workstation for the life of the page. */
export interface OfficeMemory {
  scene: Scene;
  departed: Actor[];
  /** Terminal id to the time it was first seen leaving. */
  leavingSince: ReadonlyMap<string, number>;
  departedIds: ReadonlySet<string>;
}

export const EMPTY_MEMORY: OfficeMemory = {
  scene: { boss: null, staff: [] },
  departed: [],
  leavingSince: new Map(),
  departedIds: new Set(),
};

/** The longest walk of the picture to the door (about 11.3 s) plus 500 ms, in whole seconds. */
export const DEPARTURE_MS = 12_000;

const ACTIVE: ReadonlySet<Activity> = new Set(["arriving", "working", "delivering", "awaiting-review", "reworking"]);

/** The activity a status gives before the previous activity refines it. */
export function baseActivity(status: string): Activity {
  switch (status) {
    case "starting":
      return "arriving";
    case "running":
      return "working";
    case "idle":
      return "awaiting-review";
    default:
      return "leaving";
  }
}

/**
 * The activity after the previous one: work after a delivery is rework, and turning idle after work is a
 * delivery for one scene before the waiting.
 */
export function refineActivity(base: Activity, previous: Activity | undefined): Activity {
  if (base === "working" && (previous === "delivering" || previous === "awaiting-review" || previous === "reworking")) return "reworking";
  if (base === "awaiting-review" && (previous === "arriving" || previous === "working" || previous === "reworking")) return "delivering";
  return base;
}

const isLeavingStatus = (status: string) => baseActivity(status) === "leaving";

/** The character an actor is drawn as: the Boss's, a desk's, or none. */
export const characterOf = (actor: Actor, isBoss: boolean): Character | null => (isBoss ? BOSS : staffCharacter(actor.deskIndex));

function codePointSum(text: string): number {
  let sum = 0;
  for (const char of text) sum += char.codePointAt(0) ?? 0;
  return sum;
}

/** A panel's task record: by its terminal id first, else by the panel name equal to the terminal's name. */
export function taskOf(tasks: readonly PanelTask[], terminalId: string, name: string): PanelTask | undefined {
  return tasks.find((task) => task.terminalId === terminalId) ?? tasks.find((task) => task.panelName === name);
}

export function speechOf(activity: Activity, character: Character | null, isBoss: boolean, task: PanelTask | undefined): string {
  if (activity === "sleeping") return T.sleeping;
  const field = activity === "working" || activity === "reworking" ? task?.task : activity === "delivering" || activity === "awaiting-review" ? task?.report : null;
  if (field !== null && field !== undefined) return field.line;
  if (activity === "working") return character?.line ?? T.standingWork;
  const phrases = (isBoss ? BOSS_PHRASES : STAFF_PHRASES)[activity] ?? [];
  if (phrases.length === 0) return "";
  return phrases[codePointSum(character?.id ?? activity) % phrases.length]!;
}

export interface SceneInput {
  terminals: readonly OfficeTerminal[];
  tasks: readonly PanelTask[];
  now: number;
}

export interface BuiltScene {
  memory: OfficeMemory;
  /** The departed list the view shows: none while the workstation has no terminals. */
  departed: Actor[];
  /** When the next leaving actor departs by time alone, or null when nobody is leaving. */
  nextDepartureAt: number | null;
}

/** Builds the scene from the workstation's terminals and panel tasks and the office's memory. */
export function buildScene(memory: OfficeMemory, { terminals, tasks, now }: SceneInput): BuiltScene {
  const leavingSince = new Map(memory.leavingSince);
  const departedIds = new Set(memory.departedIds);
  if (terminals.length === 0) {
    // A workstation whose terminals all went at once keeps its last scene.
    return { memory: { ...memory, leavingSince, departedIds }, departed: [], nextDepartureAt: nextDeparture(leavingSince) };
  }
  const previous = memory.scene;
  const previousStaff = new Map(previous.staff.map((actor) => [actor.terminalId, actor]));
  const bossTerminal = terminals.find((t) => t.role === "orchestrator") ?? null;
  const staffTerminals = terminals.filter((t) => t !== bossTerminal);
  const listed = new Set(terminals.map((t) => t.id));

  // A terminal that stopped leaving comes back; one that left long enough ago has departed.
  for (const terminal of staffTerminals) {
    if (!isLeavingStatus(terminal.status)) {
      leavingSince.delete(terminal.id);
      departedIds.delete(terminal.id);
    }
  }
  for (const [terminalId, since] of leavingSince) {
    if (now - since >= DEPARTURE_MS) {
      leavingSince.delete(terminalId);
      departedIds.add(terminalId);
    }
  }

  const current = staffTerminals.filter((t) => !departedIds.has(t.id));
  const vanished = previous.staff.filter((actor) => !listed.has(actor.terminalId) && !departedIds.has(actor.terminalId));

  // Desks: everyone keeps the one they had while nobody else holds it; newcomers take the lowest free one.
  const taken = new Set(vanished.map((actor) => actor.deskIndex));
  const desks = new Map<string, number>();
  for (const terminal of current) {
    const held = previousStaff.get(terminal.id)?.deskIndex;
    if (held !== undefined && held >= 0 && !taken.has(held)) {
      desks.set(terminal.id, held);
      taken.add(held);
    }
  }
  for (const terminal of current) {
    if (desks.has(terminal.id)) continue;
    let free = 0;
    while (taken.has(free)) free += 1;
    desks.set(terminal.id, free);
    taken.add(free);
  }

  const staffActor = (terminalId: string, name: string, activity: Activity, deskIndex: number): Actor => ({
    terminalId,
    name,
    activity,
    deskIndex,
    speech: speechOf(activity, staffCharacter(deskIndex), false, taskOf(tasks, terminalId, name)),
  });
  const staff: Actor[] = [
    ...current.map((terminal) =>
      staffActor(
        terminal.id,
        terminal.name,
        refineActivity(baseActivity(terminal.status), previousStaff.get(terminal.id)?.activity),
        desks.get(terminal.id) ?? -1,
      ),
    ),
    ...vanished.map((actor) => staffActor(actor.terminalId, actor.name, "leaving", actor.deskIndex)),
  ];
  for (const actor of staff) {
    if (actor.activity === "leaving" && !leavingSince.has(actor.terminalId)) leavingSince.set(actor.terminalId, now);
  }

  const departed = staffTerminals
    .filter((t) => departedIds.has(t.id))
    .map((t) => staffActor(t.id, t.name, "leaving", previousStaff.get(t.id)?.deskIndex ?? -1));

  let boss: Actor | null = null;
  if (bossTerminal !== null) {
    const previousBoss = previous.boss?.terminalId === bossTerminal.id ? previous.boss.activity : undefined;
    let activity = refineActivity(baseActivity(bossTerminal.status), previousBoss);
    if (activity === "working" && !staff.some((actor) => ACTIVE.has(actor.activity))) activity = "sleeping";
    boss = {
      terminalId: bossTerminal.id,
      name: bossTerminal.name,
      activity,
      deskIndex: 0,
      speech: speechOf(activity, BOSS, true, taskOf(tasks, bossTerminal.id, bossTerminal.name)),
    };
  }

  const inScene = new Set(staff.map((actor) => actor.terminalId));
  for (const terminalId of Array.from(departedIds)) {
    if (!listed.has(terminalId) && !inScene.has(terminalId)) departedIds.delete(terminalId);
  }

  const scene = { boss, staff };
  return {
    memory: { scene, departed, leavingSince, departedIds },
    departed,
    nextDepartureAt: nextDeparture(leavingSince),
  };
}

function nextDeparture(leavingSince: ReadonlyMap<string, number>): number | null {
  let earliest: number | null = null;
  for (const since of leavingSince.values()) earliest = earliest === null ? since : Math.min(earliest, since);
  return earliest === null ? null : earliest + DEPARTURE_MS;
}

/**
 * The picture reported that a leaving actor reached the door: it departs at once. Any id that is not
 * leaving is ignored (null: nothing changed).
 */
export function departNow(memory: OfficeMemory, terminalId: string): OfficeMemory | null {
  if (!memory.leavingSince.has(terminalId)) return null;
  const leavingSince = new Map(memory.leavingSince);
  leavingSince.delete(terminalId);
  return { ...memory, leavingSince, departedIds: new Set(memory.departedIds).add(terminalId) };
}
