/** A link found in a terminal's output. Indexes are into the gathered line text; the end is exclusive. */
export interface LinkRecord {
  kind: "url" | "path";
  /** The underlined text (a path keeps its line suffix). */
  text: string;
  /** What is sent to the shell to open. */
  target: string;
  startIndex: number;
  endIndex: number;
}

// A double-quoted run, a single-quoted run, or else a run of non-whitespace characters.
const TOKEN = /"[^"]+"|'[^']+'|\S+/g;
const LEADING = new Set(["(", "'", '"', "`", "[", "{", "<"]);
const TRAILING = new Set([")", "'", '"', "`", "]", "}", ">", ".", ",", ";", ":", "!", "?"]);
const WEB_ADDRESS = /^https?:\/\//i;
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const LINE_SUFFIX = /:\d+(?::\d+)?$/;
const ROOTED = /^(?:\/|~\/|\.\/|\.\.\/)./;
const FILE_EXTENSION = /\.[A-Za-z0-9]{1,10}$/;

function classify(remainder: string): { kind: "url" | "path"; target: string } | null {
  if (WEB_ADDRESS.test(remainder) && !/\s/.test(remainder)) return { kind: "url", target: remainder };
  const candidate = remainder.replace(LINE_SUFFIX, "");
  if (SCHEME.test(candidate) || /^\/+$/.test(candidate) || candidate === "") return null;
  if (ROOTED.test(candidate)) return { kind: "path", target: candidate };
  const slash = candidate.lastIndexOf("/");
  if (slash < 0) return null;
  const lastSegment = candidate.slice(slash + 1);
  if (FILE_EXTENSION.test(lastSegment) || candidate.endsWith("/")) return { kind: "path", target: candidate };
  return null;
}

/** The web addresses and file paths of one logical line of output, left to right. */
export function findLinks(line: string): LinkRecord[] {
  const links: LinkRecord[] = [];
  for (const match of line.matchAll(TOKEN)) {
    const token = match[0];
    let start = 0;
    while (start < token.length && LEADING.has(token[start]!)) start += 1;
    let end = token.length;
    while (end > start && TRAILING.has(token[end - 1]!)) end -= 1;
    if (end <= start) continue;
    const remainder = token.slice(start, end);
    const found = classify(remainder);
    if (found === null) continue;
    const startIndex = (match.index ?? 0) + start;
    links.push({ ...found, text: remainder, startIndex, endIndex: startIndex + remainder.length });
  }
  return links;
}

/** A position of the emulator's buffer: 1-based column and row. */
export interface BufferPosition {
  x: number;
  y: number;
}

/** Where a link found in a gathered line lies in the buffer: C columns per row, the line starting at row F. */
export function linkRange(link: LinkRecord, columns: number, firstRow: number): { start: BufferPosition; end: BufferPosition } {
  const at = (index: number): BufferPosition => ({
    x: (index % columns) + 1,
    y: firstRow + Math.floor(index / columns) + 1,
  });
  return { start: at(link.startIndex), end: at(link.endIndex - 1) };
}

/** What the gathering needs of the emulator's active buffer. */
export interface BufferRows {
  getLine(index: number): { isWrapped: boolean; translateToString(trimRight?: boolean): string } | undefined;
}

export const MAX_LINE_ROWS = 16;

/**
 * The logical line around a row (0-based): up over wrapped continuations (at most 16 rows up), then down
 * from that first row over its continuations, at most 16 rows in all; their full-width texts joined.
 */
export function gatherLogicalLine(buffer: BufferRows, row: number): { text: string; firstRow: number } | null {
  if (buffer.getLine(row) === undefined) return null;
  let first = row;
  for (let up = 0; up < MAX_LINE_ROWS && first > 0 && buffer.getLine(first)?.isWrapped === true; up++) first -= 1;
  const texts: string[] = [];
  for (let index = first; texts.length < MAX_LINE_ROWS; index++) {
    const line = buffer.getLine(index);
    if (line === undefined || (index > first && !line.isWrapped)) break;
    texts.push(line.translateToString(false));
  }
  return { text: texts.join(""), firstRow: first };
}
