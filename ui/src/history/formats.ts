/**
 * The compact forms the project history shows: durations, token counts, costs, dates and change lines.
 * Numbers and dates follow pt-BR conventions.
 */

/** "59s", "1m 1s", "2m", "1h 2m". */
export function formatDuration(seconds: number): string {
  const t = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  if (t < 60) return `${t}s`;
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const r = t % 60;
  if (h > 0) return `${h}h ${m}m`;
  return r > 0 ? `${m}m ${r}s` : `${m}m`;
}

const oneDecimal = new Intl.NumberFormat("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 });

/** "999", "12,3k", "1,2M". */
export function formatCompactTokens(n: number): string {
  const t = Math.max(0, Math.round(Number.isFinite(n) ? n : 0));
  if (t >= 1_000_000) return `${oneDecimal.format(t / 1_000_000)}M`;
  if (t >= 1_000) return `${oneDecimal.format(t / 1_000)}k`;
  return String(t);
}

/** "$2.7500"; "—" when there is no reading. */
export function formatCost(cost: number | null | undefined): string {
  if (typeof cost !== "number" || !Number.isFinite(cost) || cost < 0) return "—";
  return `$${cost.toFixed(4)}`;
}

const longDate = new Intl.DateTimeFormat("pt-BR", { dateStyle: "long" });
const mediumDateTime = new Intl.DateTimeFormat("pt-BR", { dateStyle: "medium", timeStyle: "short" });
const shortTime = new Intl.DateTimeFormat("pt-BR", { timeStyle: "short" });

/** A local calendar day "YYYY-MM-DD" as a long pt-BR date; the text as is when it is not such a day. */
export function formatDay(day: string): string {
  const parts = /^(\d+)-(\d+)-(\d+)$/.exec(day);
  if (parts === null) return day;
  return longDate.format(new Date(Number(parts[1]), Number(parts[2]) - 1, Number(parts[3])));
}

/** The local date of `now` as "YYYY-MM-DD". */
export function localDay(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function parseDate(text: unknown): Date | null {
  if (typeof text !== "string" || text === "") return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** A medium pt-BR date with a short time, or `fallback` (the raw text when not given) for an invalid date. */
export function formatDateTime(text: string | null | undefined, fallback?: string): string {
  const date = parseDate(text);
  if (date === null) return fallback ?? String(text ?? "");
  return mediumDateTime.format(date);
}

/** A short pt-BR time, or the raw text for an invalid date. */
export function formatTime(text: string): string {
  const date = parseDate(text);
  return date === null ? text : shortTime.format(date);
}

/** "+10 −2"; each side only when known; empty when neither is. */
export function formatChangeLine(insertions: number | null | undefined, deletions: number | null | undefined): string {
  const parts: string[] = [];
  if (insertions !== null && insertions !== undefined) parts.push(`+${insertions}`);
  if (deletions !== null && deletions !== undefined) parts.push(`\u2212${deletions}`);
  return parts.join(" ");
}
