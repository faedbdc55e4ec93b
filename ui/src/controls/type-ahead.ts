export const TYPE_AHEAD_WINDOW_MS = 900;

export interface TypeAheadBuffer {
  query: string;
  lastKeyAt: number;
}

export const emptyTypeAhead: TypeAheadBuffer = { query: "", lastKeyAt: -Infinity };

/** Appends a key typed within the window to the query; a later key starts a new query. */
export function typeAheadAppend(buffer: TypeAheadBuffer, key: string, now: number): TypeAheadBuffer {
  const continuing = buffer.query !== "" && now - buffer.lastKeyAt <= TYPE_AHEAD_WINDOW_MS;
  return { query: continuing ? buffer.query + key : key, lastKeyAt: now };
}

/** True while a query is being typed, so the space bar belongs to it. */
export function typeAheadInProgress(buffer: TypeAheadBuffer, now: number): boolean {
  return buffer.query !== "" && now - buffer.lastKeyAt <= TYPE_AHEAD_WINDOW_MS;
}

/** Text as compared by the search: without diacritic marks, in lower case. */
export function foldForSearch(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

/**
 * The index of the option a query finds, or -1. A query of one character (or one character repeated) looks
 * for that character from the option after `reference`, so repeating a letter walks through its options;
 * a longer query looks from `reference` itself (from the first option without one). The search wraps once.
 */
export function typeAheadMatch(labels: readonly string[], query: string, reference: number): number {
  const folded = foldForSearch(query);
  const chars = Array.from(folded);
  if (chars.length === 0 || labels.length === 0) return -1;
  const repeated = chars.every((c) => c === chars[0]);
  const needle = repeated ? chars[0]! : folded;
  const start = repeated ? reference + 1 : Math.max(reference, 0);
  for (let step = 0; step < labels.length; step++) {
    const index = (((start + step) % labels.length) + labels.length) % labels.length;
    if (foldForSearch(labels[index]!).startsWith(needle)) return index;
  }
  return -1;
}

/** A key that types into the search: one printable character that is not the space bar. */
export function isTypeAheadKey(key: string): boolean {
  return Array.from(key).length === 1 && key !== " ";
}
