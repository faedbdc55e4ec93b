import type { CommandName } from "../bridge/commands";
import { isByteBuffer, asBytes, decodeRawFrame, type RawFrame } from "./raw-frame";
import {
  streamItemSchema,
  streamOpeningSchema,
  terminalStatusEventSchema,
  type OffsetUnit,
  type StreamItem,
  type TerminalDataEvent,
  type TerminalRemovedEvent,
  type TerminalStatusEvent,
} from "./items";

export const STREAM_OPEN_COMMAND = "terminal_stream_open" satisfies CommandName;
export const STREAM_READ_COMMAND = "terminal_stream_read" satisfies CommandName;
export const NON_ARRAY_BATCH_MESSAGE = "terminal_stream_read answered with a non-array batch";

export type StreamInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;
export type ErrorReporter = (error: unknown) => void;

export interface TerminalStreamClientOptions {
  readRetryBaseDelayMs?: number;
  readRetryMaxDelayMs?: number;
  /** Waits the given number of milliseconds before a failed read is tried again. */
  waitBeforeReadRetry?: (delayMs: number) => Promise<void>;
}

const defaultWait = (delayMs: number) => new Promise<void>((resolve) => setTimeout(resolve, delayMs));

const utf8 = new TextEncoder();
const utf8ByteLength = (text: string) => utf8.encode(text).byteLength;

/**
 * A data listener. One that cannot take more output for now (its emulator is behind) returns a promise, and
 * the read loop reads again only once it has settled. Its result is typed `void`, like any listener's, so
 * that listeners which hold nothing may return whatever their last expression gives; only a promise counts.
 */
export type TerminalDataListener = (event: TerminalDataEvent) => void;

const isThenable = (value: unknown): value is PromiseLike<unknown> =>
  (typeof value === "object" || typeof value === "function") &&
  value !== null &&
  "then" in value &&
  typeof value.then === "function";

/**
 * An ordered set of listeners. Delivery calls a copy taken first, so changes apply from the next delivery;
 * the promises listeners return go to `holds`, when given.
 */
class ListenerSet<T> {
  private readonly listeners = new Set<(event: T) => unknown>();

  constructor(private readonly report: ErrorReporter) {}

  add(listener: (event: T) => unknown): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  deliver(event: T, holds?: PromiseLike<unknown>[]): void {
    for (const listener of Array.from(this.listeners)) {
      try {
        const result = listener(event);
        if (holds !== undefined && isThenable(result)) holds.push(result);
      } catch (error) {
        this.report(error);
      }
    }
  }
}

/** Per-terminal decoding state of raw frames: output may be cut inside a character between two frames. */
interface RawTextStream {
  decoder: TextDecoder;
  nextEmitOffset: number;
}

/**
 * The page's one consumer of the shell's terminal pull stream.
 *
 * Threading: everything runs on the page's event loop. The stream is opened at most once per page while the
 * opening succeeds, and the read loop, once started, runs until the page goes away (`stop`) with at most one
 * read outstanding. Reading is flow-controlled: when data listeners return promises while a batch is handed
 * out, the next read waits until all of them have settled (a rejected one is reported), so a page never takes
 * output faster than its slowest emulator parses it, and the shell's bounded queue absorbs a flood instead.
 * Items are handled in batch order; listeners of one kind are called in registration order.
 * A terminal's change of status to "exited" is held until that terminal's "exited" item has been handled, so
 * no listener sees a terminal exit before its last output.
 */
export class TerminalStreamClient {
  private readonly report: ErrorReporter;
  private readonly dataListeners: ListenerSet<TerminalDataEvent>;
  private readonly statusListeners: ListenerSet<TerminalStatusEvent>;
  private readonly removedListeners: ListenerSet<TerminalRemovedEvent>;
  private readonly exited = new Set<string>();
  private readonly heldStatus = new Map<string, TerminalStatusEvent>();
  private readonly rawStreams = new Map<string, RawTextStream>();
  /** What data listeners asked the next read to wait for, while a batch is handed out. */
  private holds: PromiseLike<unknown>[] = [];
  private opening: Promise<void> | null = null;
  /** The unit of the offsets of JSON items, as the stream's opening named it. */
  private offsetUnit: OffsetUnit = "characters";
  private readLoopStarted = false;
  private stopped = false;
  private readonly baseDelayMs: number;
  private readonly maxDelayMs: number;
  private readonly wait: (delayMs: number) => Promise<void>;

  constructor(
    private readonly invoke: StreamInvoke,
    reportError: ErrorReporter,
    options: TerminalStreamClientOptions = {},
  ) {
    this.report = (error) => {
      try {
        reportError(error);
      } catch {
        // A reporter that fails has nobody left to tell.
      }
    };
    this.dataListeners = new ListenerSet(this.report);
    this.statusListeners = new ListenerSet(this.report);
    this.removedListeners = new ListenerSet(this.report);
    this.baseDelayMs = options.readRetryBaseDelayMs ?? 250;
    this.maxDelayMs = options.readRetryMaxDelayMs ?? 4000;
    this.wait = options.waitBeforeReadRetry ?? defaultWait;
  }

  onData(listener: TerminalDataListener): () => void {
    const unsubscribe = this.dataListeners.add(listener);
    this.goLiveInBackground();
    return unsubscribe;
  }

  onStatus(listener: (event: TerminalStatusEvent) => void): () => void {
    const unsubscribe = this.statusListeners.add(listener);
    this.goLiveInBackground();
    return unsubscribe;
  }

  onRemoved(listener: (event: TerminalRemovedEvent) => void): () => void {
    const unsubscribe = this.removedListeners.add(listener);
    this.goLiveInBackground();
    return unsubscribe;
  }

  /**
   * Takes a "terminal:status" payload; a change to "exited" waits for the terminal's "exited" item. A payload
   * without a descriptor's id and status is no terminal's status, and no listener gets it.
   */
  acceptStatusEvent(payload: unknown): void {
    const parsed = terminalStatusEventSchema.safeParse(payload);
    if (!parsed.success) return;
    const event = parsed.data;
    const { descriptor } = event;
    if (descriptor.status !== "exited" || this.exited.has(descriptor.id)) {
      this.statusListeners.deliver(event);
      return;
    }
    this.heldStatus.set(descriptor.id, event);
  }

  /**
   * Ends the read loop for good, after its read in flight. A page that is going away calls it: its reads
   * would otherwise go on after the next page opened the stream again and take that page's output.
   */
  stop(): void {
    this.stopped = true;
  }

  /**
   * Completes once the stream has been opened, opening it if nobody has yet. Concurrent callers share one
   * opening; a failed opening is forgotten, so the next caller tries again, and fails with the value the
   * invoke channel rejected with.
   */
  waitUntilLive(): Promise<void> {
    if (this.opening !== null) return this.opening;
    const opening = this.invoke(STREAM_OPEN_COMMAND).then((answer) => {
      this.offsetUnit = this.offsetUnitOf(answer);
      if (!this.readLoopStarted && !this.stopped) {
        this.readLoopStarted = true;
        void this.readLoop();
      }
    });
    this.opening = opening;
    opening.catch(() => {
      if (this.opening === opening) this.opening = null;
    });
    return opening;
  }

  /**
   * The unit the opening's answer names. An answer that names none counts characters, the unit that needs no
   * knowledge of an encoding; one that names a unit this page does not know is reported as well.
   */
  private offsetUnitOf(answer: unknown): OffsetUnit {
    const opening = streamOpeningSchema.safeParse(answer);
    if (opening.success) return opening.data.offsetUnit;
    if (answer !== null && answer !== undefined) this.report(opening.error);
    return "characters";
  }

  private goLiveInBackground(): void {
    this.waitUntilLive().catch(this.report);
  }

  private async readLoop(): Promise<void> {
    let delayMs = this.baseDelayMs;
    while (!this.stopped) {
      let batch: unknown;
      try {
        batch = await this.invoke(STREAM_READ_COMMAND);
        if (this.stopped) return;
        if (!Array.isArray(batch)) throw new Error(NON_ARRAY_BATCH_MESSAGE);
      } catch (failure) {
        this.report(failure);
        try {
          await this.wait(delayMs);
        } catch (error) {
          this.report(error);
        }
        delayMs = Math.min(delayMs * 2, this.maxDelayMs);
        continue;
      }
      delayMs = this.baseDelayMs;
      for (const item of batch) {
        try {
          this.handleItem(item);
        } catch (error) {
          this.report(error);
        }
      }
      await this.waitForHolds();
    }
  }

  private async waitForHolds(): Promise<void> {
    const holds = this.holds;
    if (holds.length === 0) return;
    this.holds = [];
    for (const outcome of await Promise.allSettled(holds)) {
      if (outcome.status === "rejected") this.report(outcome.reason);
    }
  }

  private handleItem(item: unknown): void {
    if (isByteBuffer(item)) {
      this.handleRawFrame(decodeRawFrame(asBytes(item)));
      return;
    }
    const parsed = streamItemSchema.safeParse(item);
    if (!parsed.success) {
      this.report(parsed.error);
      return;
    }
    this.handleJsonItem(parsed.data);
  }

  private handleJsonItem(item: StreamItem): void {
    switch (item.kind) {
      case "data":
        this.emitData(item.terminalId, item.data, item.offset, this.offsetUnit, item.workstationId);
        return;
      case "exited":
        this.markExited(item.terminalId);
        return;
      case "removed":
        this.forget(item.terminalId);
        this.emitRemoved(item.terminalId, item.workstationId);
        return;
    }
  }

  private handleRawFrame(frame: RawFrame): void {
    const { terminalId, workstationId } = frame;
    if (frame.kind === "data") {
      let stream = this.rawStreams.get(terminalId);
      if (stream === undefined) {
        stream = { decoder: new TextDecoder("utf-8"), nextEmitOffset: frame.offset };
        this.rawStreams.set(terminalId, stream);
      }
      this.emitDecoded(stream, terminalId, stream.decoder.decode(frame.payload, { stream: true }), workstationId);
      return;
    }
    const stream = this.rawStreams.get(terminalId);
    if (stream !== undefined) this.emitDecoded(stream, terminalId, stream.decoder.decode(), workstationId);
    if (frame.kind === "exited") {
      this.markExited(terminalId);
    } else {
      this.rawStreams.delete(terminalId);
      this.forget(terminalId);
      this.emitRemoved(terminalId, workstationId);
    }
  }

  private emitDecoded(stream: RawTextStream, terminalId: string, text: string, workstationId?: string): void {
    const offset = stream.nextEmitOffset;
    stream.nextEmitOffset += utf8ByteLength(text);
    // Raw frames carry bytes, and the offsets emitted for them are counted here, in UTF-8 bytes.
    this.emitData(terminalId, text, offset, "utf8-bytes", workstationId);
  }

  /**
   * A removed terminal leaves the client's bookkeeping: its exit mark and any status still held for it,
   * which would otherwise stay for the rest of the page's life (its "exited" item may never come once the
   * terminal is gone).
   */
  private forget(terminalId: string): void {
    this.exited.delete(terminalId);
    this.heldStatus.delete(terminalId);
  }

  private markExited(terminalId: string): void {
    this.exited.add(terminalId);
    const held = this.heldStatus.get(terminalId);
    if (held !== undefined) {
      this.heldStatus.delete(terminalId);
      this.statusListeners.deliver(held);
    }
  }

  private emitData(
    terminalId: string,
    data: string,
    offset: number,
    offsetUnit: OffsetUnit,
    workstationId?: string,
  ): void {
    if (data === "") return;
    const event: TerminalDataEvent = { terminalId, data, offset, offsetUnit };
    if (workstationId !== undefined) event.workstationId = workstationId;
    this.dataListeners.deliver(event, this.holds);
  }

  private emitRemoved(terminalId: string, workstationId?: string): void {
    const event: TerminalRemovedEvent = { terminalId };
    if (workstationId !== undefined) event.workstationId = workstationId;
    this.removedListeners.deliver(event);
  }
}
