import type { PanelTask } from "../conductor/rail-model";
import { EMPTY_MEMORY, buildScene, departNow, type Actor, type OfficeMemory, type OfficeTerminal, type Scene } from "./scene";

export interface StageSnapshot {
  scene: Scene;
  departed: Actor[];
}

/**
 * The office of one workstation for the life of the page: its memory (desks, leaving times, departures),
 * the scene built from the latest terminals and panel tasks, and the timer of the next departure while a
 * view listens. A view pushes its inputs in and reads the snapshot; closing and reopening the view picks up
 * where it was.
 *
 * Threading: the page's event loop only.
 */
export class OfficeStage {
  private memory: OfficeMemory = EMPTY_MEMORY;
  private snapshot: StageSnapshot = { scene: EMPTY_MEMORY.scene, departed: [] };
  private terminals: readonly OfficeTerminal[] = [];
  private tasks: readonly PanelTask[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private nextDepartureAt: number | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly now: () => number = () => Date.now()) {}

  readonly getSnapshot = (): StageSnapshot => this.snapshot;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    this.schedule();
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0) this.cancelTimer();
    };
  };

  /** New terminals or panel tasks: the scene is built again. */
  update(terminals: readonly OfficeTerminal[], tasks: readonly PanelTask[]): void {
    this.terminals = terminals;
    this.tasks = tasks;
    this.build();
  }

  /** The picture saw a leaving actor's body reach the door. */
  readonly actorLeft = (terminalId: string): void => {
    const departed = departNow(this.memory, terminalId);
    if (departed === null) return;
    this.memory = departed;
    this.build();
  };

  private build(): void {
    const built = buildScene(this.memory, { terminals: this.terminals, tasks: this.tasks, now: this.now() });
    this.memory = built.memory;
    this.nextDepartureAt = built.nextDepartureAt;
    this.snapshot = { scene: built.memory.scene, departed: built.departed };
    this.schedule();
    for (const listener of Array.from(this.listeners)) listener();
  }

  private schedule(): void {
    this.cancelTimer();
    if (this.nextDepartureAt === null || this.listeners.size === 0) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.build();
    }, Math.max(0, this.nextDepartureAt - this.now()));
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

const stages = new Map<string, OfficeStage>();

/** The office of a workstation, made on first use and kept for the life of the page. */
export function officeStage(workstationId: string): OfficeStage {
  let stage = stages.get(workstationId);
  if (stage === undefined) {
    stage = new OfficeStage();
    stages.set(workstationId, stage);
  }
  return stage;
}
