import { z } from "zod";
import { isSettingsKey } from "../settings/sections";
import { shellTexts } from "./texts";

/**
 * The core's description of a workstation, with the keys the frame reads; the others are kept for the views.
 * A record needs its id; a key of the wrong type reads as missing.
 */
const workstationRecordSchema = z.looseObject({
  id: z.string(),
  name: z.string().catch(""),
  status: z.string().catch(""),
  folderPath: z.string().optional().catch(undefined),
  workspaceMode: z.string().optional().catch(undefined),
});

export type WorkstationRecord = z.infer<typeof workstationRecordSchema>;

/** The workstation record of anything the page received, or null when it is not one. */
export function readWorkstationRecord(value: unknown): WorkstationRecord | null {
  const parsed = workstationRecordSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

const carriesWorkstation = z.object({ workstation: z.unknown() });

/**
 * The record under `workstation`, as the "workstation:status" event and the creation and restore answers
 * carry it; null when there is none.
 */
export function workstationOf(value: unknown): WorkstationRecord | null {
  const parsed = carriesWorkstation.safeParse(value);
  return parsed.success ? readWorkstationRecord(parsed.data.workstation) : null;
}

/** One entry of the work window's view list; a draft has no workstation yet. */
export interface ShellView {
  viewKey: string;
  workstation: WorkstationRecord | null;
}

export const HOME_KEY = "home";
export const DRAFT_PREFIX = "draft-";
export const OFFICE_PREFIX = "office-";

export const isDraftKey = (key: string) => key.startsWith(DRAFT_PREFIX);
export const officeKey = (workstationId: string) => `${OFFICE_PREFIX}${workstationId}`;

/** Every listed workstation that is not closed, in list order, keyed by its id. */
export function initialViews(list: unknown): ShellView[] {
  if (!Array.isArray(list)) return [];
  return list
    .map(readWorkstationRecord)
    .filter((w) => w !== null)
    .filter((w) => w.status !== "closed")
    .map((w) => ({ viewKey: w.id, workstation: w }));
}

export function removeWorkstationViews(views: readonly ShellView[], workstationId: string): ShellView[] {
  return views.filter((view) => view.workstation?.id !== workstationId);
}

/**
 * Applies a workstation record to the view list: a closed one leaves, a known one is replaced in place, and
 * an unknown one is appended unless a draft is open, since that draft may be creating it right now and its
 * creation answer will bring it.
 */
export function upsertWorkstation(views: readonly ShellView[], record: WorkstationRecord): ShellView[] {
  if (record.status === "closed") return removeWorkstationViews(views, record.id);
  if (views.some((view) => view.workstation?.id === record.id)) {
    return views.map((view) => (view.workstation?.id === record.id ? { ...view, workstation: record } : view));
  }
  if (views.some((view) => view.workstation === null)) return [...views];
  return [...views, { viewKey: record.id, workstation: record }];
}

/** A draft's creation answer: the record moves into the draft's view, whose key stays. */
export function completeDraft(views: readonly ShellView[], draftKey: string, record: WorkstationRecord): ShellView[] {
  if (!views.some((view) => view.viewKey === draftKey)) return upsertWorkstation(views, record);
  return views
    .filter((view) => view.viewKey === draftKey || view.workstation?.id !== record.id)
    .map((view) => (view.viewKey === draftKey ? { ...view, workstation: record } : view));
}

export function removeView(views: readonly ShellView[], viewKey: string): ShellView[] {
  return views.filter((view) => view.viewKey !== viewKey);
}

/**
 * The key actually shown: an office key only while a view holds its workstation; otherwise a settings key
 * or the key of a listed view; anything else is home.
 */
export function effectiveActiveKey(activeKey: string, views: readonly ShellView[]): string {
  if (activeKey.startsWith(OFFICE_PREFIX)) {
    const id = activeKey.slice(OFFICE_PREFIX.length);
    return views.some((view) => view.workstation?.id === id) ? activeKey : HOME_KEY;
  }
  if (isSettingsKey(activeKey) || views.some((view) => view.viewKey === activeKey)) return activeKey;
  return HOME_KEY;
}

/** The workstation of the view whose key is the effective key (none for home, settings, drafts, offices). */
export function activeWorkspace(effectiveKey: string, views: readonly ShellView[]): WorkstationRecord | null {
  return views.find((view) => view.viewKey === effectiveKey)?.workstation ?? null;
}

/** The workstation the sidebar's footer is about: the active view's own, or the one whose office is open. */
export function footerWorkstation(effectiveKey: string, views: readonly ShellView[]): WorkstationRecord | null {
  if (effectiveKey.startsWith(OFFICE_PREFIX)) {
    const id = effectiveKey.slice(OFFICE_PREFIX.length);
    return views.find((view) => view.workstation?.id === id)?.workstation ?? null;
  }
  return activeWorkspace(effectiveKey, views);
}

export function isClosable(view: ShellView): boolean {
  return view.workstation === null || view.workstation.status === "active";
}

export function viewLabel(view: ShellView): string {
  return view.workstation === null ? shellTexts.draftLabel : view.workstation.name;
}
