import {
  longDuration,
  shownPercent,
  type QuotaCard,
  type QuotaHeadline,
  type QuotaLevel,
  type QuotaResetRow,
  type QuotaView,
  type QuotaWindowRow,
} from "../quota/model";
import { menuBarTexts as T } from "./texts";

/**
 * The menu-bar panel's reading of the quota view model: the same data arranged for a narrow window, each item
 * with a sentence for screen readers.
 */

export interface Severity {
  mark: string | null;
  word: string | null;
}

export function severity(level: QuotaLevel): Severity {
  switch (level) {
    case "alert":
      return { mark: T.severity.alertMark, word: T.severity.alertWord };
    case "warning":
      return { mark: T.severity.warningMark, word: T.severity.warningWord };
    case "empty":
      return { mark: null, word: T.severity.emptyWord };
    default:
      return { mark: null, word: null };
  }
}

export function spokenPercent(percent: number | null): string {
  return percent === null ? T.noProportion : T.percentUsed(Math.round(percent));
}

/** ", x", or nothing when x is absent. */
export function optionalPart(part: string | null | undefined): string {
  return part === null || part === undefined || part === "" ? "" : `, ${part}`;
}

export interface PanelWindowRow extends QuotaWindowRow {
  shownPercent: string;
  mark: string | null;
  spoken: string;
}

export function panelWindowRow(providerName: string, row: QuotaWindowRow): PanelWindowRow {
  const { mark, word } = severity(row.level);
  const spoken =
    row.usedPercent === null && row.providerMessage !== null
      ? `${providerName}, ${row.label}: ${row.providerMessage}`
      : `${providerName}, ${row.label}, ${spokenPercent(row.usedPercent)}` +
        optionalPart(word) +
        optionalPart(row.spokenReset === null ? null : T.resetsIn(row.spokenReset));
  return { ...row, shownPercent: shownPercent(row.usedPercent), mark, spoken };
}

export interface PanelAccount {
  maskedName: string;
  planBadge: string | null;
  ageLabel: string | null;
  rows: PanelWindowRow[];
  spoken: string;
}

export interface PanelCard {
  providerId: string;
  name: string;
  initial: string;
  hue: number;
  summary: string;
  accounts: PanelAccount[];
  unavailable: { key: string; label: string; detail: string }[];
  spoken: string;
}

export function panelCard(card: QuotaCard): PanelCard {
  return {
    providerId: card.providerId,
    name: card.name,
    initial: card.initial,
    hue: card.hue,
    summary: card.summary,
    accounts: card.accounts.map((account) => ({
      maskedName: account.maskedName,
      planBadge: account.planBadge,
      ageLabel: account.ageLabel,
      rows: account.rows.map((row) => panelWindowRow(card.name, row)),
      spoken:
        T.accountSpoken(account.maskedName) +
        optionalPart(account.planBadge === null ? null : T.planSpoken(account.planBadge)) +
        optionalPart(account.ageLabel),
    })),
    unavailable: card.unavailable.map((entry) => ({
      key: entry.key,
      label: entry.maskedName === null ? entry.detail : `${entry.maskedName}: ${entry.detail}`,
      detail: entry.detail,
    })),
    spoken: `${card.name}, ${card.summary}`,
  };
}

export interface PanelHeadline extends QuotaHeadline {
  shownPercent: string;
  mark: string | null;
  spoken: string;
}

export function panelHeadline(headline: QuotaHeadline): PanelHeadline {
  const { mark, word } = severity(headline.level);
  return {
    ...headline,
    shownPercent: shownPercent(headline.usedPercent),
    mark,
    spoken:
      T.headlineSpoken(headline.providerName, headline.windowLabel, spokenPercent(headline.usedPercent)) +
      optionalPart(word) +
      optionalPart(headline.spokenReset === null ? null : T.resetsIn(headline.spokenReset)) +
      optionalPart(headline.paceEstimate === null ? null : T.paceSpoken(headline.paceEstimate)),
  };
}

export interface PanelResetRow extends QuotaResetRow {
  spoken: string;
}

export const panelResetRow = (row: QuotaResetRow): PanelResetRow => ({
  ...row,
  spoken: `${row.owner}, ${T.resetsIn(row.spokenCountdown)}`,
});

export interface SilentLine {
  key: string;
  providerName: string;
  label: string;
  spoken: string;
}

export interface PanelView {
  headline: PanelHeadline | null;
  resets: PanelResetRow[];
  /** Providers with more than one readable account. */
  wide: PanelCard[];
  /** Providers with exactly one readable account. */
  grid: PanelCard[];
  /** Whether some provider has no readable account at all (the "Sem leitura" section shows then). */
  hasSilent: boolean;
  silentLines: SilentLine[];
}

export function buildPanelView(view: QuotaView): PanelView {
  const cards = view.cards.map(panelCard);
  const silent = cards.filter((card) => card.accounts.length === 0);
  return {
    headline: view.headline === null ? null : panelHeadline(view.headline),
    resets: view.resets.map(panelResetRow),
    wide: cards.filter((card) => card.accounts.length > 1),
    grid: cards.filter((card) => card.accounts.length === 1),
    hasSilent: silent.length > 0,
    silentLines: silent.flatMap((card) =>
      card.unavailable.map((entry) => ({
        key: entry.key,
        providerName: card.name,
        label: entry.label,
        spoken: T.silentSpoken(card.name, entry.detail),
      })),
    ),
  };
}

/** The screen-reader summary of what the panel shows. */
export function readingSummary(view: QuotaView | null, now: number): string {
  if (view === null || view.oldestObservedAt === null) return T.nothingRead;
  return T.allReadWithin(longDuration(Math.max(0, now - view.oldestObservedAt)));
}

/** The smallest change of the wanted height that is worth a new fit: smaller changes are layout noise. */
export const FIT_HYSTERESIS_PX = 2;

/**
 * The window height at which nothing would scroll (the frame, less the scrolling area, plus the content's full
 * height, rounded up), or null when it should not be sent: not a finite positive number, or within the
 * hysteresis of the height sent last.
 */
export function heightToSend(
  frameHeight: number,
  scrollAreaHeight: number,
  contentHeight: number,
  lastSent: number | null,
): number | null {
  const wanted = Math.ceil(frameHeight - scrollAreaHeight + contentHeight);
  if (!Number.isFinite(wanted) || wanted <= 0) return null;
  if (lastSent !== null && Math.abs(wanted - lastSent) < FIT_HYSTERESIS_PX) return null;
  return wanted;
}
