import type { LiveQuotaSnapshot, OkOutcome, QuotaWindow } from "./snapshot";
import { quotaTexts as T } from "./texts";

/**
 * The quota view model that the title-bar meter and the menu-bar panel both show: the headline window closest
 * to its ceiling, the next resets, one card per provider, and the rules that word and colour them. The numbers
 * are the core's; these rules only order, filter and word them.
 */

export type QuotaLevel = "empty" | "ok" | "caution" | "warning" | "alert";

export function quotaLevel(percent: number | null): QuotaLevel {
  if (percent === null || !(percent > 0)) return "empty";
  if (percent >= 92) return "alert";
  if (percent >= 80) return "warning";
  if (percent >= 45) return "caution";
  return "ok";
}

/** The providers in the order their hues are handed out. */
export const PROVIDER_ORDER = ["claude", "codex", "grok", "kimi", "cursor", "antigravity", "qwen", "opencode"] as const;

export function providerHue(providerId: string): number {
  const index = PROVIDER_ORDER.findIndex((id) => id === providerId);
  return index < 0 ? -25 : (20 + index * 45) % 360;
}

/** "jo•••@example.com": an address keeps its first two characters and its domain; anything else shows whole. */
export function maskAccountName(name: string): string {
  const at = name.indexOf("@");
  if (at <= 2) return name;
  return `${name.slice(0, 2)}•••${name.slice(at)}`;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

function split(ms: number): { d: number; h: number; m: number } {
  const d = Math.floor(ms / DAY);
  const h = Math.floor((ms - d * DAY) / HOUR);
  const m = Math.floor((ms - d * DAY - h * HOUR) / MINUTE);
  return { d, h, m };
}

/** "1 hora e 5 minutos": the spoken form of a duration in milliseconds. */
export function longDuration(ms: number): string {
  if (!(ms >= MINUTE)) return T.long.underMinute;
  const { d, h, m } = split(ms);
  if (d > 0) return h > 0 ? T.long.days(d) + T.long.and + T.long.hours(h) : T.long.days(d);
  if (h > 0) return m > 0 ? T.long.hours(h) + T.long.and + T.long.minutes(m) : T.long.hours(h);
  return T.long.minutes(m);
}

/** "1h 5min": how long ago something was read. */
export function ageDuration(ms: number): string {
  if (!(ms >= MINUTE)) return T.ageUnderMinute;
  const { d, h, m } = split(ms);
  if (d > 0) return h > 0 ? `${d}d ${h}h` : `${d}d`;
  if (h > 0) return m > 0 ? `${h}h ${m}min` : `${h}h`;
  return `${m} min`;
}

/** "1h 5m": how long until a reset. */
export function countdownDuration(ms: number): string {
  if (!(ms >= MINUTE)) return T.countdownUnderMinute;
  const { d, h, m } = split(ms);
  if (d > 0) return h > 0 ? `${d}d ${h}h` : `${d}d`;
  if (h > 0) return m > 0 ? `${h}h ${m}m` : `${h}h`;
  return `${m}m`;
}

/** An account read longer ago than this shows its age even when its last refresh worked. */
export const OLD_READING_MS = 450_000;

export interface QuotaEntry {
  providerId: string;
  accountId: string | null;
  maskedName: string;
  window: QuotaWindow;
  exhaustsAt: number | null;
}

export interface QuotaHeadline {
  providerName: string;
  windowLabel: string;
  maskedName: string;
  usedPercent: number;
  level: QuotaLevel;
  resetLabel: string | null;
  spokenReset: string | null;
  paceEstimate: string | null;
}

export interface QuotaResetRow {
  key: string;
  countdown: string;
  spokenCountdown: string;
  usedPercent: number | null;
  level: QuotaLevel;
  owner: string;
}

export interface QuotaWindowRow {
  id: string;
  label: string;
  usedPercent: number | null;
  level: QuotaLevel;
  resetLabel: string | null;
  spokenReset: string | null;
  providerMessage: string | null;
}

export interface QuotaAccountView {
  maskedName: string;
  planBadge: string | null;
  ageLabel: string | null;
  failureDetail: string | null;
  rows: QuotaWindowRow[];
}

export interface QuotaUnavailableView {
  key: string;
  maskedName: string | null;
  detail: string;
}

export interface QuotaCard {
  providerId: string;
  name: string;
  initial: string;
  hue: number;
  summary: string;
  accounts: QuotaAccountView[];
  unavailable: QuotaUnavailableView[];
}

export interface SparkBar {
  providerId: string;
  hue: number;
  percent: number;
  share: number;
}

export interface QuotaView {
  coverageLabel: string;
  ageLabel: string;
  /** The oldest reading shown, or null when nothing was read. */
  oldestObservedAt: number | null;
  entries: QuotaEntry[];
  headline: QuotaHeadline | null;
  resets: QuotaResetRow[];
  cards: QuotaCard[];
  sparkline: SparkBar[];
  nearestCeilingPercent: number | null;
}

/** A window has data when it names a reset, has used something, or carries the provider's word instead. */
function hasData(window: QuotaWindow): boolean {
  if (window.resetsAt !== null) return true;
  if (window.usedPercent !== null) return window.usedPercent > 0;
  return window.providerMessage !== null;
}

const providerName = (providerId: string) => providerId.toUpperCase();
const displayNameOf = (outcome: OkOutcome) => maskAccountName(outcome.account.displayName ?? "");

function resetLabels(resetsAt: number | null, now: number): { label: string | null; spoken: string | null } {
  if (resetsAt === null || !(resetsAt > now)) return { label: null, spoken: null };
  return { label: countdownDuration(resetsAt - now), spoken: longDuration(resetsAt - now) };
}

function windowRow(window: QuotaWindow, now: number): QuotaWindowRow {
  const reset = resetLabels(window.resetsAt, now);
  return {
    id: window.id,
    label: window.label,
    usedPercent: window.usedPercent,
    level: quotaLevel(window.usedPercent),
    resetLabel: reset.label,
    spokenReset: reset.spoken,
    providerMessage: window.providerMessage,
  };
}

/** The headline: the earliest projected exhaustion; without any, the highest use. Ties keep the first. */
function pickHeadline(entries: readonly QuotaEntry[]): QuotaEntry | null {
  let projected: QuotaEntry | null = null;
  let highest: QuotaEntry | null = null;
  for (const entry of entries) {
    const percent = entry.window.usedPercent;
    if (percent === null) continue;
    if (entry.exhaustsAt !== null && (projected === null || entry.exhaustsAt < (projected.exhaustsAt ?? Infinity)))
      projected = entry;
    if (highest === null || percent > (highest.window.usedPercent ?? -Infinity)) highest = entry;
  }
  return projected ?? highest;
}

export function buildQuotaView(snapshot: LiveQuotaSnapshot, now: number): QuotaView {
  const rateOf = (providerId: string, accountId: string | null, windowId: string): number | null => {
    if (accountId === null) return null;
    const rate = snapshot.rates.find(
      (r) => r.providerId === providerId && r.accountId === accountId && r.windowId === windowId,
    );
    return rate?.exhaustsAt ?? null;
  };

  let oldest: number | null = null;
  let readReports = 0;
  const entries: QuotaEntry[] = [];
  const cards: QuotaCard[] = [];

  for (const report of snapshot.reports) {
    const accounts: QuotaAccountView[] = [];
    const unavailable: QuotaUnavailableView[] = [];
    report.outcomes.forEach((outcome, position) => {
      if (outcome.status === "unavailable") {
        const name = outcome.account?.displayName ?? null;
        unavailable.push({
          key: `${report.providerId}-${outcome.account?.accountId ?? position}`,
          maskedName: name === null ? null : maskAccountName(name),
          detail: outcome.detail,
        });
        return;
      }
      oldest = oldest === null ? outcome.observedAt : Math.min(oldest, outcome.observedAt);
      const maskedName = displayNameOf(outcome);
      for (const window of outcome.windows) {
        if (window.breakdownOf !== null || !hasData(window)) continue;
        entries.push({
          providerId: report.providerId,
          accountId: outcome.account.accountId,
          maskedName,
          window,
          exhaustsAt: rateOf(report.providerId, outcome.account.accountId, window.id),
        });
      }
      const age = now - outcome.observedAt;
      const withData = outcome.windows.filter(hasData);
      accounts.push({
        maskedName,
        planBadge: outcome.account.planBadge,
        ageLabel: outcome.staleDetail !== null || age > OLD_READING_MS ? T.dataAgo(ageDuration(Math.max(0, age))) : null,
        failureDetail: outcome.staleDetail === null ? null : T.refreshFailed(outcome.staleDetail),
        rows: (withData.length > 0 ? withData : outcome.windows).map((w) => windowRow(w, now)),
      });
    });
    if (accounts.length > 0) readReports += 1;
    const name = providerName(report.providerId);
    cards.push({
      providerId: report.providerId,
      name,
      initial: name.charAt(0).toUpperCase(),
      hue: providerHue(report.providerId),
      summary: accounts.length === 0 ? T.noAccount : T.accounts(accounts.length),
      accounts,
      unavailable,
    });
  }

  const chosen = pickHeadline(entries);
  let headline: QuotaHeadline | null = null;
  if (chosen !== null && chosen.window.usedPercent !== null) {
    const reset = resetLabels(chosen.window.resetsAt, now);
    headline = {
      providerName: providerName(chosen.providerId),
      windowLabel: chosen.window.label,
      maskedName: chosen.maskedName,
      usedPercent: chosen.window.usedPercent,
      level: quotaLevel(chosen.window.usedPercent),
      resetLabel: reset.label,
      spokenReset: reset.spoken,
      paceEstimate: chosen.exhaustsAt !== null && chosen.exhaustsAt > now ? ageDuration(chosen.exhaustsAt - now) : null,
    };
  }

  const resets = entries
    .filter((e) => e.window.resetsAt !== null && e.window.resetsAt > now)
    .sort((a, b) => (a.window.resetsAt ?? 0) - (b.window.resetsAt ?? 0))
    .slice(0, 4)
    .map((e): QuotaResetRow => {
      const until = (e.window.resetsAt ?? now) - now;
      return {
        key: `${e.providerId}-${e.accountId ?? ""}-${e.window.id}`,
        countdown: countdownDuration(until),
        spokenCountdown: longDuration(until),
        usedPercent: e.window.usedPercent,
        level: quotaLevel(e.window.usedPercent),
        owner: `${e.providerId} · ${e.window.label}`,
      };
    });

  const highestByProvider = new Map<string, number>();
  for (const entry of entries) {
    const percent = entry.window.usedPercent;
    if (percent === null) continue;
    const known = highestByProvider.get(entry.providerId);
    if (known === undefined || percent > known) highestByProvider.set(entry.providerId, percent);
  }
  const sparkline = Array.from(highestByProvider, ([providerId, percent]) => ({
    providerId,
    hue: providerHue(providerId),
    percent,
    share: Math.max(percent / 100, 3 / 14),
  }))
    .sort((a, b) => b.percent - a.percent)
    .slice(0, 5);

  const oldestSeen: number | null = oldest;
  return {
    coverageLabel: T.coverage(readReports, snapshot.reports.length),
    ageLabel: oldestSeen === null ? T.noReadingAge : T.allUpdatedAgo(ageDuration(Math.max(0, now - oldestSeen))),
    oldestObservedAt: oldestSeen,
    entries,
    headline,
    resets,
    cards,
    sparkline,
    nearestCeilingPercent: headline?.usedPercent ?? null,
  };
}

/** "95%"; "—" without a percentage. */
export function shownPercent(percent: number | null): string {
  return percent === null ? T.noFigure : `${Math.round(percent)}%`;
}

/** The width of a usage track's fill, in percent of the track: a used window always shows a sliver. */
export function trackFill(percent: number | null): number | null {
  return percent === null ? null : Math.min(100, Math.max(percent, 1.5));
}
