import { z } from "zod";

// The pages run under a content security policy without 'unsafe-eval'. Zod would otherwise probe for
// `new Function` support on first use, which the policy reports as a violation.
z.config({ jitless: true });

const itemBase = {
  terminalId: z.string().min(1),
  workstationId: z.string().min(1).optional(),
  offset: z.number().int().nonnegative(),
};

/** One element of a `terminal_stream_read` answer, in its JSON form. Unknown keys are dropped. */
export const streamItemSchema = z.discriminatedUnion("kind", [
  z.object({ kind: z.literal("data"), ...itemBase, data: z.string() }),
  z.object({ kind: z.literal("exited"), ...itemBase }),
  z.object({ kind: z.literal("removed"), ...itemBase }),
]);

export type StreamItem = z.infer<typeof streamItemSchema>;

/**
 * What a stream's offsets count: "utf8-bytes" are the bytes of the output's UTF-8 encoding, as the shell
 * counts them; "characters" are the output's characters (code points).
 */
export const offsetUnitSchema = z.enum(["utf8-bytes", "characters"]);
export type OffsetUnit = z.infer<typeof offsetUnitSchema>;

/** The answer of `terminal_stream_open`: it names the unit of every offset the stream's items carry. */
export const streamOpeningSchema = z.object({ offsetUnit: offsetUnitSchema });

/**
 * A chunk of one terminal's output; `offset` is the offset of the first character of `data`, counted in
 * `offsetUnit`.
 */
export interface TerminalDataEvent {
  terminalId: string;
  data: string;
  offset: number;
  offsetUnit: OffsetUnit;
  workstationId?: string;
}

export interface TerminalRemovedEvent {
  terminalId: string;
  workstationId?: string;
}

/**
 * The "terminal:status" payload as the shell sends it: {`descriptor`}, a terminal descriptor. Only
 * `descriptor.id` and `.status` are read here; every other key is kept for the listeners.
 */
export const terminalStatusEventSchema = z.looseObject({
  descriptor: z.looseObject({ id: z.string(), status: z.string() }),
});

export type TerminalStatusEvent = z.infer<typeof terminalStatusEventSchema>;
