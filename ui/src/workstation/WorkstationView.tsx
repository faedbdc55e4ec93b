import type { WorkstationRecord } from "../shell/views";

export interface WorkstationViewProps {
  workstation: WorkstationRecord | null;
  onCreated: (answer: unknown) => void;
  onCloseRequested: (source: string) => void;
  onDraftDismissed: () => void;
}

/**
 * One workstation's view: the new-workstation form while it has no workstation, its grid of terminal panes
 * afterwards. A slot of the frame; the form and the grid are built on top of it.
 */
export function WorkstationView({ workstation }: WorkstationViewProps) {
  return (
    <div className="placeholder-view" data-view={workstation === null ? "draft" : "workstation"}>
      {workstation !== null && <h2 className="placeholder-title">{workstation.name}</h2>}
    </div>
  );
}
