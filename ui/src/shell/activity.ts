import { entryOf } from "../state/tables";

/** What a workstation's terminals say about it: how many panels count, and its liveliest pulse. */
export type Pulse = "playing" | "waiting" | "ready" | "silent";

export interface WorkstationActivity {
  panelCount: number;
  pulse: Pulse;
}

export interface TerminalLike {
  id: string;
  status: string;
  workstationId?: string | null;
  [key: string]: unknown;
}

const PULSE_OF_STATUS: Readonly<Record<string, Pulse>> = {
  starting: "playing",
  running: "playing",
  idle: "waiting",
  standby: "ready",
};

const RANK: Readonly<Record<Pulse, number>> = { waiting: 3, playing: 2, ready: 1, silent: 0 };

export const NO_ACTIVITY: WorkstationActivity = { panelCount: 0, pulse: "silent" };

/** Activity per workstation id; terminals without a workstation and closing or exited ones do not count. */
export function workstationActivity(terminals: readonly TerminalLike[]): Map<string, WorkstationActivity> {
  const activity = new Map<string, WorkstationActivity>();
  for (const terminal of terminals) {
    const workstationId = terminal.workstationId;
    if (typeof workstationId !== "string" || workstationId === "") continue;
    const pulse = entryOf(PULSE_OF_STATUS, terminal.status);
    if (pulse === undefined) continue;
    const current = activity.get(workstationId) ?? NO_ACTIVITY;
    activity.set(workstationId, {
      panelCount: current.panelCount + 1,
      pulse: RANK[pulse] > RANK[current.pulse] ? pulse : current.pulse,
    });
  }
  return activity;
}
