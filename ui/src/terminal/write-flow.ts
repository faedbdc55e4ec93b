/**
 * Characters a terminal view may have handed to its emulator and not yet seen parsed before it holds the
 * stream's next read. Above it the page would take output faster than the emulator can show it; a read may
 * bring up to the shell's per-terminal budget at once, so this is crossed by one read of a flood, never by an
 * agent's ordinary output.
 */
export const UNWRITTEN_HIGH_MARK = 256 * 1024;

/**
 * Characters still unparsed at which a held read goes on: enough left to keep the emulator busy while the
 * next read is under way.
 */
export const UNWRITTEN_LOW_MARK = 64 * 1024;

/**
 * Most characters handed to the emulator in one write. The emulator parses its queued writes in slices of a
 * few milliseconds and lets the page run between them, but never cuts one write: a read of a flood brings
 * megabytes for a terminal, which as one write would hold the page for the whole parse.
 */
export const WRITE_PIECE = 32 * 1024;

/** Where the piece of `data` from `start`, at most `size` long, ends without parting a surrogate pair. */
function pieceEnd(data: string, start: number, size: number): number {
  const at = start + size;
  if (at >= data.length) return data.length;
  const before = data.charCodeAt(at - 1);
  return before >= 0xd800 && before <= 0xdbff && at - 1 > start ? at - 1 : at;
}

/** What the flow writes into: an emulator whose write calls `parsed` once it has parsed `data`. */
export interface WritableEmulator {
  write(data: string, parsed: () => void): void;
}

/**
 * `WriteFlow`: the flow control between the terminal output stream and one emulator. It counts the characters
 * handed to the view and not yet parsed (those buffered before the backlog arrived, and those written and
 * waiting for the emulator's write callback), and while they are above the high mark `hold` gives a promise
 * that settles once they fell to the low mark. The view returns it from its data listener, which makes the
 * stream client hold its next read: the shell then keeps the flood in its bounded per-terminal queue, dropping
 * what the page could not have shown, and the page stays free to answer.
 *
 * Threading: the page's event loop.
 */
export class WriteFlow {
  private unwritten = 0;
  private waiting: { promise: Promise<void>; release: () => void } | null = null;
  private disposed = false;

  constructor(
    private readonly highMark = UNWRITTEN_HIGH_MARK,
    private readonly lowMark = UNWRITTEN_LOW_MARK,
    private readonly pieceSize = WRITE_PIECE,
  ) {}

  /** Characters counted and not yet parsed. */
  get pending(): number {
    return this.unwritten;
  }

  /** Counts `size` characters that reached the view and wait to be written. */
  add(size: number): void {
    this.unwritten += size;
  }

  /**
   * Writes `data` standing for `counted` characters added before (less when a replay cut took some off, none
   * left when it took all) into `emulator` (none once the view is taken down), in pieces of at most
   * `pieceSize` characters, and settles each piece's count once the emulator has parsed it (the last piece
   * settles what the cut took off). A write that throws settles what it had not yet handed over at once, so
   * that a broken emulator never holds reading for good.
   */
  write(data: string, counted: number, emulator: WritableEmulator | null): void {
    if (data === "" || emulator === null) {
      this.settle(counted);
      return;
    }
    let unsettled = counted;
    try {
      for (let start = 0; start < data.length; ) {
        const end = pieceEnd(data, start, this.pieceSize);
        const last = end === data.length;
        const share = last ? unsettled : Math.min(unsettled, end - start);
        emulator.write(data.slice(start, end), () => this.settle(share));
        unsettled -= share;
        start = end;
      }
    } catch (error) {
      this.settle(unsettled);
      throw error;
    }
  }

  /** While more than the high mark is unparsed: a promise that settles at the low mark (or at `dispose`). */
  hold(): Promise<void> | undefined {
    if (this.waiting !== null) return this.waiting.promise;
    if (this.disposed || this.unwritten <= this.highMark) return undefined;
    let release = () => {};
    const promise = new Promise<void>((resolve) => {
      release = resolve;
    });
    this.waiting = { promise, release };
    return promise;
  }

  /** Settles every hold: an emulator that is taken down parses nothing more and must not hold reading. */
  dispose(): void {
    this.disposed = true;
    this.releaseHold();
  }

  private settle(size: number): void {
    this.unwritten = Math.max(0, this.unwritten - size);
    if (this.unwritten <= this.lowMark) this.releaseHold();
  }

  private releaseHold(): void {
    const waiting = this.waiting;
    this.waiting = null;
    waiting?.release();
  }
}
