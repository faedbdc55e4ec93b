import type { TerminalLike } from "../shell/activity";

/** The conductor rail of the active workstation, in the sidebar's footer. A slot of the frame. */
export function ConductorRail(_props: {
  workstationId: string;
  terminals: readonly TerminalLike[];
  signsOfLife: ReadonlyMap<string, number>;
  stalledPanels: readonly unknown[];
}) {
  return null;
}
