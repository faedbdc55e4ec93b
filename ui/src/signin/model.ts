import { z } from "zod";
import { signInTexts as T } from "./texts";

/** What the sign-in window reads from the core, and the values it derives from them. */

export interface AuthSnapshot {
  state: string;
  failure: { message: string } | null;
}

export interface SignInEnvironment {
  mode: string;
  appEnvironment: string;
  apiBaseUrl: string | null;
  configurationFilePath: string;
}

export interface PendingLogin {
  authorizationUrl: string;
  browserOpened: boolean;
}

const snapshotSchema = z.object({
  state: z.string(),
  failure: z
    .object({ message: z.string() })
    .nullish()
    .transform((v) => v ?? null),
});

const environmentSchema = z.object({
  mode: z.string(),
  appEnvironment: z.string(),
  apiBaseUrl: z
    .string()
    .nullish()
    .transform((v) => v ?? null),
  configurationFilePath: z.string().catch(""),
});

const pendingSchema = z.object({ authorizationUrl: z.string(), browserOpened: z.boolean() });

function parseWith<T>(schema: z.ZodType<T>, what: string, value: unknown): T {
  const parsed = schema.safeParse(value);
  if (!parsed.success) throw new Error(`the core's ${what} is unreadable: ${parsed.error.message}`);
  return parsed.data;
}

export const parseAuthSnapshot = (value: unknown) => parseWith(snapshotSchema, "sign-in state", value);
export const parseSignInEnvironment = (value: unknown) => parseWith(environmentSchema, "sign-in environment", value);
export const parsePendingLogin = (value: unknown) => parseWith(pendingSchema, "login start answer", value);

/** The snapshot in an event, or null when the payload is not one. */
export function authSnapshotOf(value: unknown): AuthSnapshot | null {
  const parsed = snapshotSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

/** "Build de desenvolvimento — fala com …"; none for production and unknown kinds. */
export function buildProfileLine(environment: SignInEnvironment): string | null {
  const label =
    environment.appEnvironment === "development"
      ? T.buildDevelopment
      : environment.appEnvironment === "release"
        ? T.buildRelease
        : null;
  if (label === null) return null;
  return environment.apiBaseUrl === null ? label : label + T.talksTo(environment.apiBaseUrl);
}

/** The scene shrinks once something else needs the room: a login under way, a failure, or a state to leave. */
export function compactScene(snapshot: AuthSnapshot): boolean {
  return snapshot.state !== "signed-out" || snapshot.failure !== null;
}

/** The logo frame is drawn this tall and scaled down as a whole. */
export const LOGO_FRAME_HEIGHT = 520;
export const LOGO_FRAME_MAX_WIDTH = 760;
export const SHORT_WINDOW_HEIGHT = 740;

/** The height of the box the logo frame is scaled into. */
export function sceneHeight(compact: boolean, windowHeight: number): number {
  if (compact) return 207;
  return windowHeight <= SHORT_WINDOW_HEIGHT ? 299 : 414;
}

/** The theme the logo page takes: the document's, dark unless it is exactly "light". */
export function logoTheme(attribute: string | null): "dark" | "light" {
  return attribute === "light" ? "light" : "dark";
}

export const logoPageAddress = (theme: "dark" | "light") =>
  `/sign-in-logo-animation/index-transparent.html?theme=${theme}`;
