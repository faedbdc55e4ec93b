import { useEffect, useState } from "react";
import { z } from "zod";
import { travik } from "../bridge/access";
import { readAnswer } from "../state/holder";

/** The answer of `app_build_metadata`. An environment outside the known three shows no badge. */
const buildMetadataSchema = z.object({ version: z.string(), commit: z.string(), environment: z.string() });

export type BuildMetadata = z.infer<typeof buildMetadataSchema>;

const UNNAMED_COMMITS = new Set(["", "development", "unknown"]);

/** "v0.12.1 · a1b2c3d": the version with a leading "v", and the short commit when the build names one. */
export function versionLabel(metadata: Pick<BuildMetadata, "version" | "commit">): string {
  const version = metadata.version.startsWith("v") ? metadata.version : `v${metadata.version}`;
  const commit = (metadata.commit ?? "").trim();
  return UNNAMED_COMMITS.has(commit.toLowerCase()) ? version : `${version} · ${commit.slice(0, 7)}`;
}

/** The title-bar badge of a build environment; production and unknown environments show none. */
export function buildBadge(environment: string): string | null {
  if (environment === "development") return "dev";
  if (environment === "release") return "release";
  return null;
}

/**
 * Reads the build metadata once for the mounting view: the answer, or null with `failed` set when the read
 * failed (no view shows that failure).
 */
export function useBuildMetadata(): { metadata: BuildMetadata | null; failed: boolean } {
  const [state, setState] = useState<{ metadata: BuildMetadata | null; failed: boolean }>({ metadata: null, failed: false });
  useEffect(() => {
    let live = true;
    let read: Promise<unknown>;
    try {
      read = travik().getBuildMetadata();
    } catch (error) {
      // Outside the application's windows there is no bridge; the read fails like any other.
      read = Promise.reject(error);
    }
    read
      .then((answer) => readAnswer(buildMetadataSchema, answer, "app_build_metadata"))
      .then(
        (metadata) => {
          if (live) setState({ metadata, failed: false });
        },
        () => {
          if (live) setState({ metadata: null, failed: true });
        },
      );
    return () => {
      live = false;
    };
  }, []);
  return state;
}
