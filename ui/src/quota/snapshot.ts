import { z } from "zod";

/**
 * The live quota snapshot as the core publishes it (answer of `quota_live_state`, payload of
 * "quota:live-update"). A value counts only when its frame has the right shape; inside it, an item of the
 * wrong shape is left out rather than spoiling the whole snapshot.
 */

export interface QuotaWindow {
  id: string;
  label: string;
  usedPercent: number | null;
  resetsAt: number | null;
  providerMessage: string | null;
  /** The window this one breaks down; such a window stays out of the headline, resets and bars. */
  breakdownOf: string | null;
}

export interface QuotaAccount {
  accountId: string | null;
  displayName: string | null;
  planBadge: string | null;
}

export interface OkOutcome {
  status: "ok";
  account: QuotaAccount;
  observedAt: number;
  staleDetail: string | null;
  windows: QuotaWindow[];
}

export interface UnavailableOutcome {
  status: "unavailable";
  account: QuotaAccount | null;
  detail: string;
}

export type QuotaOutcome = OkOutcome | UnavailableOutcome;

export interface ProviderReport {
  providerId: string;
  outcomes: QuotaOutcome[];
}

export interface ExhaustionRate {
  providerId: string;
  accountId: string;
  windowId: string;
  exhaustsAt: number | null;
}

export interface LiveQuotaSnapshot {
  publishedAt: number;
  reports: ProviderReport[];
  rates: ExhaustionRate[];
}

const frameSchema = z.object({
  publishedAt: z.number(),
  snapshot: z.object({ reports: z.array(z.unknown()) }),
  rates: z.array(z.unknown()),
  schedules: z.array(z.unknown()),
});

const optionalText = z.string().nullish().transform((v) => v ?? null);
const optionalNumber = z.number().nullish().transform((v) => v ?? null);

const windowSchema = z
  .object({
    id: z.string(),
    label: z.string(),
    usedPercent: optionalNumber,
    resetsAt: optionalNumber,
    providerMessage: optionalText,
    breakdownOfWindowId: optionalText,
  })
  .transform(
    (w): QuotaWindow => ({
      id: w.id,
      label: w.label,
      usedPercent: w.usedPercent,
      resetsAt: w.resetsAt,
      providerMessage: w.providerMessage,
      breakdownOf: w.breakdownOfWindowId,
    }),
  );

const accountSchema = z
  .object({
    key: z.object({ accountId: z.string().nullish() }).nullish(),
    displayName: optionalText,
    planBadge: optionalText,
  })
  .transform(
    (a): QuotaAccount => ({ accountId: a.key?.accountId ?? null, displayName: a.displayName, planBadge: a.planBadge }),
  );

const okSchema = z
  .object({
    status: z.literal("ok"),
    account: accountSchema,
    observedAt: z.number(),
    staleBecause: z.object({ detail: z.string() }).nullish(),
    windows: z.array(z.unknown()),
  })
  .transform(
    (o): OkOutcome => ({
      status: "ok",
      account: o.account,
      observedAt: o.observedAt,
      staleDetail: o.staleBecause?.detail ?? null,
      windows: keepValid(windowSchema, o.windows),
    }),
  );

const unavailableSchema = z
  .object({ status: z.literal("unavailable"), account: accountSchema.nullish(), detail: z.string() })
  .transform((o): UnavailableOutcome => ({ status: "unavailable", account: o.account ?? null, detail: o.detail }));

const reportSchema = z
  .object({ providerId: z.string(), outcomes: z.array(z.unknown()) })
  .transform(
    (r): ProviderReport => ({
      providerId: r.providerId,
      outcomes: keepValid(z.union([okSchema, unavailableSchema]), r.outcomes),
    }),
  );

const rateSchema = z
  .object({ providerId: z.string(), accountId: z.string(), windowId: z.string(), exhaustsAt: optionalNumber })
  .transform((r): ExhaustionRate => r);

function keepValid<T>(schema: z.ZodType<T>, items: readonly unknown[]): T[] {
  const kept: T[] = [];
  for (const item of items) {
    const parsed = schema.safeParse(item);
    if (parsed.success) kept.push(parsed.data);
  }
  return kept;
}

/** The snapshot in a value, or null when the value is not one. */
export function parseLiveSnapshot(value: unknown): LiveQuotaSnapshot | null {
  const frame = frameSchema.safeParse(value);
  if (!frame.success) return null;
  return {
    publishedAt: frame.data.publishedAt,
    reports: keepValid(reportSchema, frame.data.snapshot.reports),
    rates: keepValid(rateSchema, frame.data.rates),
  };
}

/**
 * The snapshot to keep after `value` arrived: a valid value replaces the kept one only when it was published
 * strictly later; anything else leaves the kept one as it is.
 */
export function acceptSnapshot(kept: LiveQuotaSnapshot | null, value: unknown): LiveQuotaSnapshot | null {
  const candidate = parseLiveSnapshot(value);
  if (candidate === null) return kept;
  if (kept !== null && kept.publishedAt >= candidate.publishedAt) return kept;
  return candidate;
}
