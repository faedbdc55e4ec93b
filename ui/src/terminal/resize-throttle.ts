/** One size of a terminal, as the shell's resize command takes it. */
export interface ResizePayload {
  terminalId: string;
  columns: number;
  rows: number;
}

/** The clock and timers the throttle runs on: the page's, or a test's own in tests. */
export interface ThrottleClock<Timer = unknown> {
  now(): number;
  setTimer(callback: () => void, delayMs: number): Timer;
  clearTimer(timer: Timer): void;
}

export const pageClock: ThrottleClock<ReturnType<typeof setTimeout>> = {
  now: () => performance.now(),
  setTimer: (callback, delayMs) => setTimeout(callback, delayMs),
  clearTimer: (timer) => clearTimeout(timer),
};

export const RESIZE_INTERVAL_MS = 50;

interface PerTerminal<Timer> {
  lastSent: ResizePayload;
  lastSentAt: number;
  pending: ResizePayload | null;
  timer: { handle: Timer } | null;
}

const sameSize = (a: ResizePayload, b: ResizePayload) => a.columns === b.columns && a.rows === b.rows;

/**
 * `ResizeThrottle`: at most one resize per terminal every 50 ms, never two equal ones in a row, and the last
 * size always sent in the end.
 *
 * Threading: the page's event loop only.
 */
export class ResizeThrottle<Timer> {
  private readonly terminals = new Map<string, PerTerminal<Timer>>();
  private disposed = false;

  constructor(
    private readonly send: (payload: ResizePayload) => void,
    private readonly clock: ThrottleClock<Timer>,
  ) {}

  dispatch(payload: ResizePayload): void {
    if (this.disposed) return;
    const state = this.terminals.get(payload.terminalId);
    if (state === undefined) {
      const fresh: PerTerminal<Timer> = { lastSent: payload, lastSentAt: this.clock.now(), pending: null, timer: null };
      this.terminals.set(payload.terminalId, fresh);
      this.send(payload);
      return;
    }
    if (state.pending !== null ? sameSize(state.pending, payload) : sameSize(state.lastSent, payload)) return;
    if (sameSize(state.lastSent, payload)) {
      // Back to the size the shell already has: the pending change is dropped and nothing is sent.
      state.pending = null;
      this.cancelTimer(state);
      return;
    }
    const elapsed = this.clock.now() - state.lastSentAt;
    if (elapsed >= RESIZE_INTERVAL_MS) {
      this.cancelTimer(state);
      this.sendNow(state, payload);
      return;
    }
    state.pending = payload;
    if (state.timer === null) {
      const handle = this.clock.setTimer(() => {
        state.timer = null;
        if (state.pending !== null) this.sendNow(state, state.pending);
      }, RESIZE_INTERVAL_MS - elapsed);
      state.timer = { handle };
    }
  }

  /** Ends the throttle once: a pending size is sent only where `shouldFlush` says so. */
  dispose(shouldFlush: (terminalId: string) => boolean): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const [terminalId, state] of this.terminals) {
      this.cancelTimer(state);
      if (state.pending !== null && shouldFlush(terminalId)) this.sendNow(state, state.pending);
    }
    this.terminals.clear();
  }

  private sendNow(state: PerTerminal<Timer>, payload: ResizePayload): void {
    state.lastSent = payload;
    state.lastSentAt = this.clock.now();
    state.pending = null;
    this.send(payload);
  }

  private cancelTimer(state: PerTerminal<Timer>): void {
    if (state.timer !== null) {
      this.clock.clearTimer(state.timer.handle);
      state.timer = null;
    }
  }
}
