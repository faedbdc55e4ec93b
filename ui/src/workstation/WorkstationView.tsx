import { NewWorkstationForm } from "../creation/NewWorkstationForm";
import type { WorkstationRecord } from "../shell/views";
import { WorkstationGrid } from "./WorkstationGrid";
import "./grid.css";

export interface WorkstationViewProps {
  workstation: WorkstationRecord | null;
  /** The view is the one shown. */
  active: boolean;
  onCreated: (workstation: WorkstationRecord) => void;
  onCloseRequested: (source: string) => void;
  onDraftDismissed: () => void;
}

/**
 * One workstation's view: the new-workstation form while it has no workstation, its grid of terminal panes
 * once it has one. The view stays mounted while hidden, so its terminals survive switching views.
 */
export function WorkstationView({ workstation, active, onCreated, onCloseRequested, onDraftDismissed }: WorkstationViewProps) {
  return (
    <div className="workstation-view" data-view={workstation === null ? "draft" : "workstation"}>
      {workstation === null ? (
        <NewWorkstationForm onCreated={onCreated} onDismissed={onDraftDismissed} />
      ) : (
        <WorkstationGrid workstation={workstation} active={active} onCloseRequested={onCloseRequested} />
      )}
    </div>
  );
}
