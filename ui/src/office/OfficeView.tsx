import { useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { panelTasksQuery, usePanelTaskUpdates } from "../conductor/panel-tasks";
import type { PanelTask } from "../conductor/rail-model";
import type { TerminalLike } from "../shell/activity";
import { BOSS, staffCharacter } from "./cast";
import { OfficePicture } from "./picture/OfficePicture";
import { officeTerminals, sameOfficeTerminals, type Actor, type OfficeTerminal } from "./scene";
import { officeStage } from "./stage";
import { ACTIVITY_LABELS, officeTexts as T, staffLocation } from "./texts";
import "./office.css";

const NO_TASKS: readonly PanelTask[] = [];

/**
 * "Escritório": one workstation as a small office, its maestro the Boss in a glass room and every other
 * terminal a member of staff at a desk, drawn as a picture and given again as text. It only reads.
 */
export function OfficeView({
  workstationId,
  workstationName,
  terminals,
}: {
  workstationId: string;
  workstationName: string;
  terminals: readonly TerminalLike[];
}) {
  const stage = useMemo(() => officeStage(workstationId), [workstationId]);
  const mine = useOwnTerminals(terminals, workstationId);
  const reading = useQuery(panelTasksQuery(workstationId));
  usePanelTaskUpdates(workstationId);
  const tasks = reading.data ?? NO_TASKS;

  useEffect(() => stage.update(mine, tasks), [stage, mine, tasks]);
  const { scene, departed } = useSyncExternalStore(stage.subscribe, stage.getSnapshot);

  const failure = reading.error;
  useEffect(() => {
    if (failure !== null) console.error(T.tasksConsole, failure.message);
  }, [failure]);
  const showFailure = reading.isError && !reading.isFetching;

  return (
    <div className="office-view" data-view="office">
      <header className="office-header">
        <h1 className="office-title">{T.title}</h1>
        <p className="office-workstation">{workstationName}</p>
      </header>
      {showFailure && (
        <p className="office-failure" role="alert">
          {T.tasksFailed}{" "}
          <button type="button" className="button button-secondary button-small" onClick={() => void reading.refetch()}>
            {T.retry}
          </button>
        </p>
      )}
      <OfficePicture scene={scene} onActorLeft={stage.actorLeft} />
      <section className="office-section" aria-labelledby="office-boss-title">
        <h2 id="office-boss-title" className="office-section-title">
          {T.bossRoom}
        </h2>
        {scene.boss === null ? (
          <p className="office-empty">{T.noBoss}</p>
        ) : (
          <ul className="office-rows">
            <ActorRow actor={scene.boss} kind="boss" />
          </ul>
        )}
      </section>
      <section className="office-section" aria-labelledby="office-staff-title">
        <h2 id="office-staff-title" className="office-section-title">
          {T.desks}
        </h2>
        {scene.staff.length === 0 ? (
          <p className="office-empty">{T.noStaff}</p>
        ) : (
          <ul className="office-rows">
            {scene.staff.map((actor) => (
              <ActorRow key={actor.terminalId} actor={actor} kind="staff" />
            ))}
          </ul>
        )}
      </section>
      {departed.length > 0 && (
        <section className="office-section" aria-labelledby="office-departed-title">
          <h2 id="office-departed-title" className="office-section-title">
            {T.departed}
          </h2>
          <ul className="office-rows">
            {departed.map((actor) => (
              <ActorRow key={actor.terminalId} actor={actor} kind="departed" />
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}

/**
 * This workstation's terminals, as one list that stays the same while none of them changes what the office
 * reads. The shell hands every terminal it knows, so a change elsewhere must not build the scene again: each
 * build moves an actor on (a delivery lasts one scene).
 */
function useOwnTerminals(terminals: readonly TerminalLike[], workstationId: string): readonly OfficeTerminal[] {
  const listed = useMemo(() => officeTerminals(terminals, workstationId), [terminals, workstationId]);
  const [mine, setMine] = useState(listed);
  if (mine !== listed && !sameOfficeTerminals(mine, listed)) {
    setMine(listed);
    return listed;
  }
  return mine;
}

function ActorRow({ actor, kind }: { actor: Actor; kind: "boss" | "staff" | "departed" }) {
  const character = kind === "boss" ? BOSS : staffCharacter(actor.deskIndex);
  const location =
    kind === "boss" ? T.bossLocation : kind === "departed" ? T.outside : staffLocation(actor.activity, actor.deskIndex);
  return (
    <li className="office-row" data-activity={actor.activity} data-actor-id={actor.terminalId}>
      <span className="office-row-name">{actor.name}</span>
      <span className="office-row-character">{character === null ? T.noDesk : T.as(character.name, character.role)}</span>
      <span className="office-row-activity">{ACTIVITY_LABELS[actor.activity]}</span>
      {kind === "staff" && character !== null && <span className="office-row-desk">{T.desk(actor.deskIndex)}</span>}
      {location !== null && <span className="office-row-location">{location}</span>}
      <span className="office-row-speech">{T.speech(actor.speech)}</span>
    </li>
  );
}
