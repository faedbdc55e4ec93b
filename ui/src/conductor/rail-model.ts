import { z } from "zod";
import { paneStateLabel, paneStateOf, type PaneState } from "../pane/pane-model";
import type { TerminalDescriptor } from "../pane/descriptor";
import { railTexts as T } from "./texts";

const workTextSchema = z.object({ line: z.string(), full: z.string() });

/** A panel's current task and last report, as the core keeps them. Both keys must be there. */
export const panelTaskSchema = z.object({
  panelId: z.string(),
  terminalId: z.string().nullable().catch(null),
  panelName: z.string(),
  task: workTextSchema.nullable(),
  report: workTextSchema.nullable(),
});
export const panelTaskListSchema = z.array(panelTaskSchema);
export type PanelTask = z.infer<typeof panelTaskSchema>;

export const stalledPanelSchema = z.object({
  terminalId: z.string(),
  panelName: z.string(),
  silentForMs: z.number(),
  pendingTask: z.object({ line: z.string(), full: z.string(), truncated: z.boolean() }),
});
export type StalledPanel = z.infer<typeof stalledPanelSchema>;

export const adviceSchema = z.object({
  adviceId: z.string(),
  workstationId: z.string().nullable(),
  level: z.string(),
  summary: z.string(),
  panels: z.array(z.object({ name: z.string() })),
  suggestion: z.object({ cliId: z.string(), model: z.string(), effort: z.string().nullable(), reason: z.string() }).nullable(),
});
export const adviceListSchema = z.array(adviceSchema);
export type Advice = z.infer<typeof adviceSchema>;

/** The stalled panels the shell kept for a workstation; entries that are not stalled panels are skipped. */
export function readStalledPanels(value: readonly unknown[]): StalledPanel[] {
  return value.map((v) => stalledPanelSchema.safeParse(v)).flatMap((parsed) => (parsed.success ? [parsed.data] : []));
}

export const playingCount = (terminals: readonly TerminalDescriptor[]) =>
  terminals.filter((t) => paneStateOf(t) === "playing").length;

const WORKING = new Set(["starting", "running", "idle"]);

/** The maestro's row when it stopped to ask the user, or null. */
export function needsYouReason(terminals: readonly TerminalDescriptor[]): { name: string; reason: string } | null {
  const maestro = terminals.find((t) => t.role === "orchestrator");
  if (maestro === undefined || maestro.awaitingHuman !== true || maestro.status === "closing" || maestro.status === "exited") return null;
  const working = terminals.filter((t) => t.role !== "orchestrator" && WORKING.has(t.status)).length;
  return { name: maestro.name, reason: T.needsYouReason + (working > 0 ? T.stillWorking(working) : "") };
}

export const stalledReason = (stall: StalledPanel) =>
  T.stalledReason(Math.round(stall.silentForMs / 60000), stall.pendingTask.line);

/** The advices that concern this workstation or every workstation, in answer order. */
export const advicesFor = (advices: readonly Advice[], workstationId: string) =>
  advices.filter((a) => a.workstationId === null || a.workstationId === workstationId);

const segmenter = new Intl.Segmenter("pt-BR", { granularity: "grapheme" });
const MAX_GRAPHEMES = 160;

/**
 * A text made short: white space runs become one space; the first two sentences stay; past 160 grapheme
 * clusters it is cut at a word boundary and ends in "…".
 */
export function condense(text: string): string {
  const flat = text.replace(/\s+/g, " ").trim();
  const sentences: string[] = [];
  const ending = /[.!?]+(?=\s|$)/g;
  let start = 0;
  for (let match = ending.exec(flat); match !== null; match = ending.exec(flat)) {
    const end = match.index + match[0].length;
    sentences.push(flat.slice(start, end).trim());
    start = end;
  }
  const tail = flat.slice(start).trim();
  if (tail !== "") sentences.push(tail);
  const kept = sentences.length === 0 ? flat : sentences.slice(0, 2).join(" ");
  const graphemes = Array.from(segmenter.segment(kept), (s) => s.segment);
  if (graphemes.length <= MAX_GRAPHEMES) return kept;
  let cut = graphemes.slice(0, MAX_GRAPHEMES - 1).join("");
  const space = cut.lastIndexOf(" ");
  if (space > 0) cut = cut.slice(0, space);
  return `${cut.trimEnd()}…`;
}

export interface WorkLine {
  kind: "task" | "report" | "none";
  line: string;
  detail: string | null;
}

/** What a panel is doing, or what it delivered last, by its pane state. */
export function workLine(terminal: TerminalDescriptor, tasks: readonly PanelTask[]): WorkLine {
  const state = paneStateOf(terminal);
  const record = tasks.find((t) => t.terminalId === terminal.id) ?? tasks.find((t) => t.panelName === terminal.name);
  const taskFirst = state === "playing" || state === "starting";
  const order: Array<"task" | "report"> = taskFirst ? ["task", "report"] : ["report", "task"];
  for (const field of order) {
    const value = record?.[field];
    if (value === null || value === undefined) continue;
    if (field === "task") {
      const detail = condense(value.full);
      return { kind: "task", line: value.line, detail: detail === "" || detail === value.line ? null : detail };
    }
    const line = T.delivered + value.line;
    const condensed = condense(value.full);
    const detail = T.delivered + condensed;
    return { kind: "report", line, detail: condensed === "" || detail === line ? null : detail };
  }
  return { kind: "none", line: state === "starting" ? T.starting : T.noTask, detail: null };
}

export interface Bar {
  terminalId: string;
  name: string;
  paneState: PaneState;
  stateLabel: string;
  totalTokens: number;
  fillPercent: number;
  lastSignOfLifeAt: number | null;
}

/** One bar per terminal, filled by its share of the largest token count (all empty when that is 0). */
export function bars(terminals: readonly TerminalDescriptor[], signsOfLife: ReadonlyMap<string, number>): Bar[] {
  let max = 0;
  for (const t of terminals) max = Math.max(max, t.usage?.totalTokens ?? 0);
  return terminals.map((t) => {
    const paneState = paneStateOf(t);
    const totalTokens = t.usage?.totalTokens ?? 0;
    return {
      terminalId: t.id,
      name: t.name,
      paneState,
      stateLabel: paneStateLabel(paneState),
      totalTokens,
      fillPercent: max === 0 ? 0 : Math.round((totalTokens / max) * 100),
      lastSignOfLifeAt: signsOfLife.get(t.id) ?? null,
    };
  });
}

const two = (n: number) => String(n).padStart(2, "0");

/** A sign of life's local time as hours and minutes, two digits each. */
export function clockOf(time: number): { hours: string; minutes: string } {
  const date = new Date(time);
  return { hours: two(date.getHours()), minutes: two(date.getMinutes()) };
}

/** Upserts a panel task record into a cached list: replaced in place by `panelId`, else appended. */
export function upsertPanelTask(list: readonly PanelTask[], panel: PanelTask): PanelTask[] {
  return list.some((p) => p.panelId === panel.panelId) ? list.map((p) => (p.panelId === panel.panelId ? panel : p)) : [...list, panel];
}
