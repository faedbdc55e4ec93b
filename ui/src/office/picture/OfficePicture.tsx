import { useCallback, useEffect, useEffectEvent, useRef } from "react";
import { useOfficeAnimation } from "../../theme/theme";
import { staffCharacter } from "../cast";
import type { Actor, Scene } from "../scene";
import { officeTexts as T } from "../texts";
import { ROOM_HEIGHT, ROOM_WIDTH, SCALE } from "./geometry";
import { PictureLoop } from "./loop";

/** The accessible name of the canvas: who is in the room. */
export function pictureName(scene: Scene): string {
  if (scene.boss === null && scene.staff.length === 0) return T.emptyRoom;
  const parts: string[] = [];
  if (scene.boss !== null) parts.push(T.maestroInRoom(scene.boss.name));
  parts.push(T.peopleInHall(scene.staff.length));
  return T.pictureName(parts);
}

/** The actors the picture draws: the Boss, and the staff of desks 0 to 11. */
const drawnActors = (scene: Scene): Actor[] => [
  ...(scene.boss === null ? [] : [scene.boss]),
  ...scene.staff.filter((actor) => staffCharacter(actor.deskIndex) !== null),
];

/**
 * The office as a pixel-art room on a canvas, with a speech bubble over every character. It moves only while
 * the office animation preference is on and motion is not reduced; otherwise it shows one still frame per
 * change. It tells the office when a leaving character reached the door.
 */
export function OfficePicture({ scene, onActorLeft }: { scene: Scene; onActorLeft: (terminalId: string) => void }) {
  const { isAnimated } = useOfficeAnimation();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const bubbles = useRef(new Map<string, HTMLElement>());
  const loop = useRef<PictureLoop | null>(null);
  const actorLeft = useEffectEvent((terminalId: string) => onActorLeft(terminalId));

  useEffect(() => {
    const canvas = canvasRef.current;
    const stage = stageRef.current;
    if (canvas === null || stage === null) return;
    const made = new PictureLoop({
      canvas,
      stage,
      bubble: (terminalId) => bubbles.current.get(terminalId),
      actorLeft: (terminalId) => actorLeft(terminalId),
    });
    loop.current = made;
    made.start();
    return () => {
      made.stop();
      loop.current = null;
    };
  }, []);

  // Runs after the loop above exists, and again on every change of the scene or of the animation state.
  useEffect(() => {
    loop.current?.setScene(scene, isAnimated);
  }, [scene, isAnimated]);

  const bubbleRef = useCallback(
    (terminalId: string) => (element: HTMLElement | null) => {
      if (element === null) bubbles.current.delete(terminalId);
      else bubbles.current.set(terminalId, element);
    },
    [],
  );

  return (
    <section className="office-picture" aria-label={T.picture}>
      <div ref={stageRef} className="office-stage">
        <canvas
          ref={canvasRef}
          className="office-canvas"
          role="img"
          aria-label={pictureName(scene)}
          width={ROOM_WIDTH * SCALE}
          height={ROOM_HEIGHT * SCALE}
        />
        <div className="office-bubbles" aria-hidden="true">
          {drawnActors(scene).map((actor) => (
            <div
              key={actor.terminalId}
              ref={bubbleRef(actor.terminalId)}
              className="office-bubble"
              data-activity={actor.activity}
              data-actor-id={actor.terminalId}
              data-placed="false"
            >
              <span className="office-bubble-text">{actor.speech}</span>
            </div>
          ))}
        </div>
      </div>
    </section>
  );
}
