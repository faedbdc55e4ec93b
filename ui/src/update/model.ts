import { z } from "zod";
import { updateTexts as T } from "./texts";

/**
 * The update status the core publishes and the rules the work window applies to it: which notice shows,
 * the release notes, the bell's entries, and the announce-once rule. The core decides everything about
 * versions; these rules only read its status.
 */

export const DISMISSED_VERSION_KEY = "travik.update.dismissed-version";
export const ANNOUNCED_VERSION_KEY = "travik.update.announced-version";

export interface ReleaseNotes {
  version: string;
  publishedAt: string | null;
  highlights: string[];
}

export interface UpdateStatus {
  state: string;
  availableVersion: string | null;
  installedVersion: string;
  enforcement: string;
  failureReason: string | null;
  downloadUrl: string | null;
  releaseNotes: ReleaseNotes | null;
}

const text = z.string().nullish().transform((v) => v ?? null);

const statusSchema = z.object({
  state: z.string(),
  availableVersion: text,
  installedVersion: z.string().catch(""),
  enforcement: z.string().catch(""),
  failureReason: text.catch(null),
  downloadUrl: text.catch(null),
  releaseNotes: z
    .object({
      version: z.string(),
      publishedAt: text.catch(null),
      highlights: z.array(z.string()).catch([]),
    })
    .nullish()
    .transform((v) => v ?? null)
    .catch(null),
});

/** The status in an answer or event, or null when it is not one. */
export function parseUpdateStatus(value: unknown): UpdateStatus | null {
  const parsed = statusSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

export interface DownloadAnswer {
  browserOpened: boolean;
  downloadUrl: string;
}

const downloadSchema = z.object({ browserOpened: z.boolean(), downloadUrl: z.string() });

export function parseDownloadAnswer(value: unknown): DownloadAnswer | null {
  const parsed = downloadSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

export function announcedFlag(value: unknown): boolean {
  const parsed = z.object({ announced: z.boolean() }).safeParse(value);
  return parsed.success && parsed.data.announced;
}

export type NoticeTone = "available" | "required";

export interface NoticeView {
  tone: NoticeTone;
  headline: string;
  detail: string;
}

export function noticeView(status: UpdateStatus): NoticeView | null {
  const sentence = T.detail(status.availableVersion ?? "", status.installedVersion);
  if (status.state === "update-available") return { tone: "available", headline: T.availableHeadline, detail: sentence };
  if (status.state === "update-required") {
    return {
      tone: "required",
      headline: T.requiredHeadline,
      detail: status.enforcement === "now" ? sentence : sentence + T.nextStartSuffix,
    };
  }
  return null;
}

export type NoticeShown = { kind: "gate" } | { kind: "band"; notice: NoticeView } | { kind: "none" };

/** What the area under the title bar shows: the gate, the band, or nothing. */
export function noticeShown(status: UpdateStatus | null, dismissedVersion: string | null): NoticeShown {
  if (status === null) return { kind: "none" };
  if (status.enforcement === "now") return { kind: "gate" };
  const notice = noticeView(status);
  if (notice === null) return { kind: "none" };
  // Only a dismissal of this very version hides it; a status that names no version was never dismissed.
  const dismissed = status.availableVersion !== null && status.availableVersion === dismissedVersion;
  if (status.state === "update-available" && dismissed) return { kind: "none" };
  return { kind: "band", notice };
}

const longDate = new Intl.DateTimeFormat("pt-BR", { day: "numeric", month: "long", year: "numeric" });

export interface ReleaseNotesView {
  title: string;
  publishedLabel: string | null;
  highlights: string[];
}

export function releaseNotesView(notes: ReleaseNotes | null): ReleaseNotesView | null {
  if (notes === null) return null;
  let publishedLabel: string | null = null;
  if (notes.publishedAt !== null) {
    const date = new Date(notes.publishedAt);
    if (!Number.isNaN(date.getTime())) publishedLabel = T.publishedOn(longDate.format(date));
  }
  return { title: T.notesTitle(notes.version), publishedLabel, highlights: notes.highlights };
}

/**
 * The version to announce now, or null: the available version of an available or required update, unless it
 * was announced already or it is an available update the user dismissed.
 */
export function announceCandidate(
  status: UpdateStatus,
  announcedVersion: string | null,
  dismissedVersion: string | null,
): string | null {
  const candidate = status.availableVersion;
  if (candidate === null) return null;
  if (status.state !== "update-available" && status.state !== "update-required") return null;
  if (candidate === announcedVersion) return null;
  if (status.state === "update-available" && candidate === dismissedVersion) return null;
  return candidate;
}

export interface BellEntry {
  tone: "available" | "required" | "failed";
  title: string;
  body: string;
}

export function bellEntries(status: UpdateStatus | null): BellEntry[] {
  if (status === null) return [];
  if (status.state === "check-failed") {
    return [
      { tone: "failed", title: T.checkFailedTitle, body: ((status.failureReason ?? "") + T.checkFailedTail).trim() },
    ];
  }
  const notice = noticeView(status);
  return notice === null ? [] : [{ tone: notice.tone, title: notice.headline, body: notice.detail }];
}

/** A stored version: trimmed; empty or missing means none. */
export function storedVersion(raw: string | null): string | null {
  const trimmed = raw?.trim() ?? "";
  return trimmed === "" ? null : trimmed;
}
