import type { TerminalLike } from "../shell/activity";

/** The virtual office of one workstation. A slot of the frame. */
export function OfficeView(_props: { workstationId: string; workstationName: string; terminals: readonly TerminalLike[] }) {
  return <div className="placeholder-view" data-view="office" />;
}
