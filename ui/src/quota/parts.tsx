import type { CSSProperties } from "react";
import { trackFill, type QuotaLevel } from "./model";

declare module "react" {
  interface CSSProperties {
    /** A provider's hue, from which the quota tokens compute its colours. */
    "--quota-hue"?: string;
  }
}

/** A provider's colour: its hue as the `--quota-hue` the quota tokens compute from. */
export const hueStyle = (hue: number): CSSProperties => ({ "--quota-hue": String(hue) });

/**
 * A usage track: a fill as wide as the percentage (a used window always shows a sliver), coloured by level,
 * with marks at quarters, halves or none. No fill without a percentage.
 */
export function QuotaTrack({
  percent,
  level,
  marks,
  hue,
}: {
  percent: number | null;
  level: QuotaLevel;
  marks: "quarters" | "halves" | "none";
  hue?: number;
}) {
  const fill = trackFill(percent);
  const ticks = marks === "quarters" ? [25, 50, 75] : marks === "halves" ? [50] : [];
  return (
    <span
      className="quota-track"
      data-level={level}
      aria-hidden="true"
      style={hue === undefined ? undefined : hueStyle(hue)}
    >
      {fill !== null && <span className="quota-track-fill" style={{ width: `${fill}%` }} />}
      {ticks.map((at) => (
        <span key={at} className="quota-track-tick" style={{ left: `${at}%` }} />
      ))}
    </span>
  );
}

/** The provider's tile: its initial in its hue. */
export function ProviderTile({ initial, hue }: { initial: string; hue: number }) {
  return (
    <span className="quota-tile" style={hueStyle(hue)} aria-hidden="true">
      {initial}
    </span>
  );
}
