import type { WorkstationRecord } from "../shell/views";

/**
 * The title bar's selector of the active workstation's development profile. The frame places it; the
 * selector itself is built on top of this slot.
 */
export function WorkstationProfileSelector(_props: { workstation: WorkstationRecord; onOpenLeaderboard: () => void }) {
  return null;
}
