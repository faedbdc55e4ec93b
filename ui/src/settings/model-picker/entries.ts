import { cliAdapter } from "../../catalogue/cli-catalogue";
import { entryOf } from "../../state/tables";
import { pickerTexts as T } from "./texts";

/** The orchestrator ("maestro") model preference: a fixed model of one CLI, or none. */
export interface OrchestratorModelPreference {
  cliId: string;
  model: string;
}

export interface ModelEntry {
  id: string;
  selected: boolean;
  listed: boolean;
}

/** The filter box shows from this many entries on. */
export const FILTER_THRESHOLD = 12;

/**
 * The picker's rows: the listing, then the retained and the allowed models, each id once; the models chosen
 * when the dialog opened come first, so that the chosen stay on top and a model ticked now does not jump.
 */
export function modelEntries(input: {
  models: readonly string[];
  retainedModels: readonly string[];
  allowedModels: readonly string[];
  initiallySelectedModels: readonly string[];
}): ModelEntry[] {
  const ids: string[] = [];
  const seen = new Set<string>();
  for (const id of [...input.models, ...input.retainedModels, ...input.allowedModels]) {
    if (seen.has(id)) continue;
    seen.add(id);
    ids.push(id);
  }
  const initially = new Set(input.initiallySelectedModels);
  const ordered = [...ids.filter((id) => initially.has(id)), ...ids.filter((id) => !initially.has(id))];
  const allowed = new Set(input.allowedModels);
  const listed = new Set(input.models);
  return ordered.map((id) => ({ id, selected: allowed.has(id), listed: listed.has(id) }));
}

/** The normalised filter: trimmed and lower-cased; empty means no filter. */
export function normaliseFilter(filterText: string): string {
  return filterText.trim().toLowerCase();
}

export function filterEntries(entries: readonly ModelEntry[], filterText: string): ModelEntry[] {
  const needle = normaliseFilter(filterText);
  return needle === "" ? [...entries] : entries.filter((entry) => entry.id.toLowerCase().includes(needle));
}

export function countLine(shown: number, total: number, selected: number, filtering: boolean): string {
  return filtering ? T.countFiltered(shown, total, selected) : T.count(total, selected);
}

/** The row's name and provider: the last piece of the id, and the others, else the CLI's name. */
export function nameAndProvider(id: string, cliId: string): { name: string; provider: string } {
  const pieces = id.split("/");
  const name = pieces[pieces.length - 1] ?? id;
  const provider = pieces.length > 1 ? pieces.slice(0, -1).join(" / ") : (cliAdapter(cliId)?.displayName ?? cliId);
  return { name, provider };
}

/** The CLI's effort vocabulary, the same on every row. */
export function effortText(cliId: string): string {
  const adapter = cliAdapter(cliId);
  if (adapter === undefined) return T.effortDefault;
  if (adapter.effortValues.length > 0) return adapter.effortValues.join(" · ");
  if (adapter.modelEffortSettings !== null) return T.effortPerVariant;
  if (adapter.effortUnsupportedReason !== null) return T.effortUnavailable;
  return T.effortDefault;
}

export function orchestratorLine(preference: OrchestratorModelPreference | null, cliId: string): string {
  if (preference === null) return T.notPinned;
  if (preference.cliId === cliId) return T.pinnedHere(preference.model);
  return T.pinnedElsewhere(preference.model, cliAdapter(preference.cliId)?.displayName ?? preference.cliId);
}

export function isPinned(preference: OrchestratorModelPreference | null, cliId: string, id: string): boolean {
  return preference !== null && preference.cliId === cliId && preference.model === id;
}

/** The title of a listed model: the listing's own label for it when it gives one, else `name`. */
export function listedTitle(labels: Readonly<Record<string, string>> | undefined, id: string, name: string): string {
  return (labels === undefined ? undefined : entryOf(labels, id)) ?? name;
}
