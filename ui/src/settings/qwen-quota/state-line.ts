import { qwenTexts as T } from "./texts";

export type QwenLoginStatus = "no-session" | "cli-missing" | "unreadable" | "session-stored";

export interface StateLine {
  tone: "ok" | "warn" | "off";
  text: string;
}

const MINUTE_MS = 60_000;
/** Within this much of its end a login is shown as about to expire. */
export const EXPIRY_WARNING_MS = 7_200_000;

/** A remaining time in words: under a minute, whole minutes, or hours with two-digit minutes. */
export function durationText(remainingMs: number): string {
  if (remainingMs < MINUTE_MS) return T.underAMinute;
  const minutes = Math.floor(remainingMs / MINUTE_MS);
  const hours = Math.floor(minutes / 60);
  if (hours === 0) return T.minutes(minutes);
  return T.hoursAndMinutes(hours, String(minutes % 60).padStart(2, "0"));
}

/** The state line of the Qwen console login at `now`. */
export function stateLine(login: { status: QwenLoginStatus; expiresAt: number | null }, now: number): StateLine {
  switch (login.status) {
    case "no-session":
      return { tone: "off", text: T.noSession };
    case "cli-missing":
      return { tone: "off", text: T.cliMissing };
    case "unreadable":
      return { tone: "warn", text: T.unreadable };
    case "session-stored":
      break;
  }
  if (login.expiresAt === null) return { tone: "ok", text: T.expiryUnknown };
  const remaining = login.expiresAt - now;
  if (remaining <= 0) return { tone: "warn", text: T.expired };
  if (remaining <= EXPIRY_WARNING_MS) return { tone: "warn", text: T.expiringSoon(durationText(remaining)) };
  return { tone: "ok", text: T.connected(durationText(remaining)) };
}
