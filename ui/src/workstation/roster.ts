import type { TerminalDescriptor } from "../pane/descriptor";

/** Statuses whose terminal has a pane; any other status takes the pane away. */
export const LIVE_STATUSES: ReadonlySet<string> = new Set(["starting", "running", "idle"]);

export const isLive = (descriptor: { status: string }) => LIVE_STATUSES.has(descriptor.status);

/** The roster a workstation starts with: its live terminals, every orchestrator first, each in answer order. */
export function initialRoster(descriptors: readonly TerminalDescriptor[]): TerminalDescriptor[] {
  const live = descriptors.filter(isLive);
  return [...live.filter((d) => d.role === "orchestrator"), ...live.filter((d) => d.role !== "orchestrator")];
}

/** A known terminal is replaced in place; a new one goes to the end. */
export function upsertRoster(roster: readonly TerminalDescriptor[], descriptor: TerminalDescriptor): TerminalDescriptor[] {
  return roster.some((d) => d.id === descriptor.id)
    ? roster.map((d) => (d.id === descriptor.id ? descriptor : d))
    : [...roster, descriptor];
}

export function removeFromRoster(roster: readonly TerminalDescriptor[], id: string): TerminalDescriptor[] {
  return roster.filter((d) => d.id !== id);
}
