import { describe, expect, it } from "vitest";
import { findLinks, gatherLogicalLine, linkRange, type BufferRows } from "./links";
import { scrollNudge, terminalThemeOf } from "./palettes";
import { cutByCharacters, cutByUtf8Bytes } from "./replay-cut";
import { ResizeThrottle, type ResizePayload, type ThrottleClock } from "./resize-throttle";
import { ViewportContextSync, WebglContextHolder, type WebglAddonLike } from "./webgl-holder";
import { WriteFlow } from "./write-flow";

describe("replay cut", () => {
  // The backlog ends at `end`; what remains of a chunk of live output that arrived around it.
  it.each([
    { name: "an overlap keeps what follows the end", offset: 3, data: "lo world", end: 5, bytes: " world" },
    { name: "an exact join keeps everything", offset: 5, data: " world", end: 5, bytes: " world" },
    { name: "a chunk wholly inside the backlog is dropped", offset: 0, data: "hel", end: 5, bytes: "" },
    { name: "a chunk ending exactly at the end is dropped", offset: 2, data: "llo", end: 5, bytes: "" },
    { name: "a gap after the backlog keeps everything", offset: 7, data: "world", end: 5, bytes: "world" },
    { name: "an empty backlog keeps everything", offset: 0, data: "hello", end: 0, bytes: "hello" },
    { name: "a join after a two-byte character", offset: 8, data: "éa", end: 10, bytes: "a" },
    { name: "a join inside a two-byte character", offset: 9, data: "éa", end: 10, bytes: "\uFFFDa" },
    { name: "a join inside a four-byte character", offset: 0, data: "😀!", end: 2, bytes: "\uFFFD\uFFFD!" },
  ])("$name", ({ offset, data, end, bytes }) => {
    expect(cutByUtf8Bytes({ offset, data }, end)).toBe(bytes);
  });

  it("counts characters, not bytes, for a stream that counts characters", () => {
    expect(cutByCharacters({ offset: 8, data: "éab" }, 9)).toBe("ab");
    expect(cutByCharacters({ offset: 3, data: "lo world" }, 5)).toBe(" world");
    expect(cutByCharacters({ offset: 0, data: "hel" }, 5)).toBe("");
  });
});

class FakeClock implements ThrottleClock {
  time = 0;
  private timers: Array<{ at: number; callback: () => void; handle: number }> = [];
  private next = 1;
  now = () => this.time;
  setTimer = (callback: () => void, delayMs: number) => {
    const handle = this.next++;
    this.timers.push({ at: this.time + delayMs, callback, handle });
    return handle;
  };
  clearTimer = (handle: unknown) => {
    this.timers = this.timers.filter((t) => t.handle !== handle);
  };
  advanceTo(time: number): void {
    for (;;) {
      const due = this.timers.filter((t) => t.at <= time).sort((a, b) => a.at - b.at)[0];
      if (due === undefined) break;
      this.time = due.at;
      this.timers = this.timers.filter((t) => t !== due);
      due.callback();
    }
    this.time = time;
  }
}

describe("resize throttle", () => {
  const size = (columns: number, rows = 24, terminalId = "terminal-1"): ResizePayload => ({ terminalId, columns, rows });

  function run(steps: Array<[number, ResizePayload]>, until: number) {
    const clock = new FakeClock();
    const sent: Array<[number, number]> = [];
    const throttle = new ResizeThrottle((p) => sent.push([clock.time, p.columns]), clock);
    for (const [at, payload] of steps) {
      clock.advanceTo(at);
      throttle.dispatch(payload);
    }
    clock.advanceTo(until);
    return { sent, throttle, clock };
  }

  it.each([
    { name: "the first size at once, the last of a burst at 50 ms", steps: [[0, size(80)], [10, size(81)], [20, size(82)]], sent: [[0, 80], [50, 82]] },
    { name: "back to the sent size cancels the pending one", steps: [[0, size(80)], [10, size(81)], [20, size(80)]], sent: [[0, 80]] },
    { name: "an equal size is never sent twice", steps: [[0, size(80)], [60, size(80)], [70, size(80)]], sent: [[0, 80]] },
    { name: "a size 50 ms after the last one goes at once", steps: [[0, size(80)], [50, size(90)], [120, size(91)]], sent: [[0, 80], [50, 90], [120, 91]] },
    { name: "rows count as much as columns", steps: [[0, size(80, 24)], [10, size(80, 30)]], sent: [[0, 80], [50, 80]] },
  ] as Array<{ name: string; steps: Array<[number, ResizePayload]>; sent: Array<[number, number]> }>)("$name", ({ steps, sent }) => {
    expect(run(steps, 500).sent).toEqual(sent);
  });

  it("keeps terminals apart", () => {
    const { sent } = run([[0, size(80, 24, "a")], [10, size(81, 24, "b")], [20, size(82, 24, "a")]], 500);
    expect(sent).toEqual([[0, 80], [10, 81], [50, 82]]);
  });

  it.each([
    { name: "sends a pending size at take-down while the terminal lives", alive: true, sent: [[0, 80], [10, 81]] },
    { name: "drops it once the terminal exited or was removed", alive: false, sent: [[0, 80]] },
  ])("$name", ({ alive, sent }) => {
    const { throttle, clock, sent: seen } = run([[0, size(80)], [10, size(81)]], 10);
    throttle.dispose(() => alive);
    clock.advanceTo(500);
    throttle.dispatch(size(99));
    expect(seen).toEqual(sent);
  });
});

describe("link detection", () => {
  const only = (line: string) => {
    const links = findLinks(line);
    expect(links.length).toBeLessThanOrEqual(1);
    return links[0] ?? null;
  };

  it.each([
    { token: "(docs/guide.txt:12:3)", kind: "path", text: "docs/guide.txt:12:3", target: "docs/guide.txt" },
    { token: "./build/", kind: "path", text: "./build/", target: "./build/" },
    { token: "~/notes", kind: "path", text: "~/notes", target: "~/notes" },
    { token: "/etc/hosts:4,", kind: "path", text: "/etc/hosts:4", target: "/etc/hosts" },
    { token: "src/app/", kind: "path", text: "src/app/", target: "src/app/" },
    { token: "(https://example.com/docs/page).", kind: "url", text: "https://example.com/docs/page", target: "https://example.com/docs/page" },
    { token: "HTTP://EXAMPLE.COM/A", kind: "url", text: "HTTP://EXAMPLE.COM/A", target: "HTTP://EXAMPLE.COM/A" },
    { token: '"/tmp/my notes/plan.md"', kind: "path", text: "/tmp/my notes/plan.md", target: "/tmp/my notes/plan.md" },
    { token: "'./a b/c.ts'", kind: "path", text: "./a b/c.ts", target: "./a b/c.ts" },
  ])("$token is a $kind link", ({ token, kind, text, target }) => {
    expect(only(`see ${token} now`)).toMatchObject({ kind, text, target });
  });

  it.each(["foo/bar", "README.md", "/", "//", "file:///etc/passwd", "ssh://host/x.txt", "(((", "http", "a/b.toolongextension"])(
    "%s is no link",
    (token) => {
      expect(findLinks(`x ${token} y`)).toEqual([]);
    },
  );

  it("gives indexes of the text without its brackets", () => {
    const line = "at (docs/guide.txt:12:3) and https://x.dev/a.";
    const links = findLinks(line);
    expect(links.map((l) => [l.startIndex, l.endIndex, line.slice(l.startIndex, l.endIndex)])).toEqual([
      [4, 23, "docs/guide.txt:12:3"],
      [29, 44, "https://x.dev/a"],
    ]);
  });

  it("maps a link over wrapped rows into buffer coordinates", () => {
    // 10 columns; the line starts at row 4 (0-based); the link covers indexes 8 to 13.
    expect(linkRange({ kind: "path", text: "./abc/", target: "./abc/", startIndex: 8, endIndex: 14 }, 10, 4)).toEqual({
      start: { x: 9, y: 5 },
      end: { x: 4, y: 6 },
    });
  });

  function rows(spec: Array<[string, boolean]>): BufferRows {
    return {
      getLine: (index) => {
        const row = spec[index];
        return row === undefined ? undefined : { isWrapped: row[1], translateToString: () => row[0] };
      },
    };
  }

  it("gathers the wrapped rows around a row, and no more than 16", () => {
    const buffer = rows([
      ["$ ls ", false],
      ["/very/long", false],
      ["/path/to/f", true],
      ["ile.txt   ", true],
      ["next      ", false],
    ]);
    expect(gatherLogicalLine(buffer, 3)).toEqual({ text: "/very/long/path/to/file.txt   ", firstRow: 1 });
    expect(gatherLogicalLine(buffer, 1)).toEqual({ text: "/very/long/path/to/file.txt   ", firstRow: 1 });
    expect(gatherLogicalLine(buffer, 9)).toBeNull();
    const long = rows([["a", false], ...Array.from({ length: 30 }, (): [string, boolean] => ["b", true])]);
    expect(gatherLogicalLine(long, 0)?.text).toHaveLength(16);
    expect(gatherLogicalLine(long, 30)).toEqual({ text: "b".repeat(16), firstRow: 14 });
  });
});

describe("WebGL context holder", () => {
  class FakeAddon implements WebglAddonLike {
    lossListeners: Array<() => void> = [];
    disposed = false;
    onContextLoss(listener: () => void) {
      this.lossListeners.push(listener);
      return { dispose: () => (this.lossListeners = this.lossListeners.filter((l) => l !== listener)) };
    }
    dispose() {
      this.disposed = true;
    }
    loseContext() {
      for (const listener of this.lossListeners) listener();
    }
  }

  function holderWith(loadFails: () => boolean) {
    const created: FakeAddon[] = [];
    const holder = new WebglContextHolder<FakeAddon>({
      createAddon: () => {
        const addon = new FakeAddon();
        created.push(addon);
        return addon;
      },
      loadAddon: () => {
        if (loadFails()) throw new Error("WebGL2 not supported");
      },
      findWebglCanvas: () => null,
      isDisposed: () => false,
    });
    return { holder, created };
  }

  it("falls back to the built-in renderer when WebGL cannot be loaded, and tries again on the next restore", () => {
    let fails = true;
    const { holder, created } = holderWith(() => fails);
    expect(holder.attach()).toBe(false);
    expect(holder.getRenderer()).toBe("canvas");
    expect(created[0]?.disposed).toBe(true);
    holder.releaseContext();
    fails = false;
    expect(holder.restoreContext()).toBe(true);
    expect(holder.getRenderer()).toBe("webgl");
  });

  it("re-attaches after a context loss; two failed attempts leave the built-in renderer, and a stale loss does nothing", () => {
    let fails = false;
    const { holder, created } = holderWith(() => fails);
    holder.attach();
    const first = created[0]!;
    first.loseContext();
    expect(holder.getContextLossCount()).toBe(1);
    expect(holder.getRenderer()).toBe("webgl");
    expect(created).toHaveLength(2);
    fails = true;
    created[1]!.loseContext();
    expect(holder.getRenderer()).toBe("canvas");
    expect(holder.getAddon()).toBeNull();
    expect(created).toHaveLength(4);
    // The replaced add-on's own late signal finds a newer generation.
    first.loseContext();
    expect(holder.getContextLossCount()).toBe(2);
  });

  it("gives the context back while hidden and attaches a new add-on when shown again", () => {
    const { holder, created } = holderWith(() => false);
    let visible = true;
    const sync = new ViewportContextSync(holder, () => visible);
    sync.syncWithViewport();
    expect(holder.getRenderer()).toBe("webgl");
    visible = false;
    sync.syncWithViewport();
    expect([holder.isContextReleased(), holder.getRenderer(), sync.holdsContext()]).toEqual([true, "canvas", false]);
    expect(created[0]?.disposed).toBe(true);
    // A loss while released is no recovery.
    created[0]!.loseContext();
    expect(holder.getContextLossCount()).toBe(0);
    visible = true;
    sync.syncWithViewport();
    expect(created).toHaveLength(2);
    expect(holder.getRenderer()).toBe("webgl");
    holder.dispose();
    expect(holder.attach()).toBe(false);
  });
});

describe("emulator odds and ends", () => {
  it.each([
    [0, 0, []],
    [100, 100, ["up", "bottom"]],
    [100, 0, ["down", "up"]],
    [100, 40, ["up", "down"]],
  ] as const)("scroll nudge with baseY %d and viewportY %d", (baseY, viewportY, steps) => {
    expect(scrollNudge(baseY, viewportY)).toEqual(steps);
  });

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    [null, "dark"],
    ["sepia", "dark"],
  ] as const)("the theme attribute %s gives the %s palette", (attribute, theme) => {
    expect(terminalThemeOf(attribute)).toBe(theme);
  });
});

describe("write flow", () => {
  /** An emulator that parses only when the test says so, oldest write first. */
  function slowEmulator() {
    const parsedCallbacks: Array<() => void> = [];
    return {
      write: (_data: string, parsed: () => void) => void parsedCallbacks.push(parsed),
      parseNext: () => parsedCallbacks.shift()?.(),
    };
  }
  const settledYet = async (promise: Promise<void> | undefined) => {
    let settled = false;
    void promise?.then(() => (settled = true));
    await Promise.resolve();
    await Promise.resolve();
    return settled;
  };

  it("holds above the high mark and lets go only at the low mark", async () => {
    const flow = new WriteFlow(100, 20);
    const emulator = slowEmulator();
    for (let i = 0; i < 4; i++) {
      flow.add(30);
      flow.write("x".repeat(30), 30, emulator);
    }
    // 120 unparsed: above the high mark.
    const hold = flow.hold();
    expect(hold).toBeDefined();
    expect(flow.hold()).toBe(hold);
    emulator.parseNext();
    emulator.parseNext();
    // 60 left: below the high mark but above the low one, so reading stays held.
    expect(await settledYet(hold)).toBe(false);
    emulator.parseNext();
    expect(flow.pending).toBe(30);
    expect(await settledYet(hold)).toBe(false);
    emulator.parseNext();
    expect(await settledYet(hold)).toBe(true);
    expect(flow.hold()).toBeUndefined();
  });

  it("hands a large chunk over in pieces, each settled as it is parsed, never parting a surrogate pair", async () => {
    const flow = new WriteFlow(100, 20, 32);
    const pieces: string[] = [];
    const parsed: (() => void)[] = [];
    const emulator = {
      write: (data: string, done: () => void) => {
        pieces.push(data);
        parsed.push(done);
      },
    };
    // 31 characters, then a pair that a cut at 32 would part, then 70 more; the cut took 10 off before.
    const data = "a".repeat(31) + "\u{1F600}" + "b".repeat(70);
    flow.add(data.length + 10);
    flow.write(data, data.length + 10, emulator);
    expect(pieces.join("")).toBe(data);
    expect(pieces.map((piece) => piece.length)).toEqual([31, 32, 32, 8]);
    const hold = flow.hold();
    expect(hold).toBeDefined();
    parsed[0]?.();
    expect(flow.pending).toBe(data.length + 10 - 31);
    parsed[1]?.();
    // 49 left: below the high mark, above the low one.
    expect(await settledYet(hold)).toBe(false);
    parsed[2]?.();
    expect(flow.pending).toBe(18);
    expect(await settledYet(hold)).toBe(true);
    parsed[3]?.();
    expect(flow.pending).toBe(0);
  });

  it("settles what a throwing emulator did not take, and only that", () => {
    const flow = new WriteFlow(100, 20, 10);
    const parsed: (() => void)[] = [];
    let writes = 0;
    const failsSecond = {
      write: (_data: string, done: () => void) => {
        if (++writes === 2) throw new Error("write data discarded");
        parsed.push(done);
      },
    };
    flow.add(30);
    expect(() => flow.write("c".repeat(30), 30, failsSecond)).toThrow("write data discarded");
    expect(flow.pending).toBe(10);
    parsed[0]?.();
    expect(flow.pending).toBe(0);
  });

  it("counts a chunk the replay cut dropped, or a write that threw, as parsed at once", () => {
    const flow = new WriteFlow(100, 20);
    flow.add(150);
    flow.write("", 150, slowEmulator());
    expect(flow.pending).toBe(0);
    flow.add(150);
    const broken = {
      write: () => {
        throw new Error("write data discarded");
      },
    };
    expect(() => flow.write("y\n", 150, broken)).toThrow("write data discarded");
    expect(flow.pending).toBe(0);
    expect(flow.hold()).toBeUndefined();
  });

  it("lets reading go when the view is taken down, and never holds it again", async () => {
    const flow = new WriteFlow(100, 20);
    flow.add(500);
    flow.write("z".repeat(500), 500, slowEmulator());
    const hold = flow.hold();
    flow.dispose();
    expect(await settledYet(hold)).toBe(true);
    flow.add(500);
    expect(flow.hold()).toBeUndefined();
  });
});
