import { describe, expect, it } from "vitest";
import { ZodError } from "zod";
import { NON_ARRAY_BATCH_MESSAGE, TerminalStreamClient } from "./client";
import type { TerminalStatusEvent } from "./items";
import { decodeRawFrame, encodeRawFrame, RawFrameError } from "./raw-frame";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

interface Deferred {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/**
 * A client over a scripted shell: every read stays pending until the test answers it, so the read loop moves
 * one step per answer; back-off waits are recorded and end at once.
 */
function scripted(options: { openFails?: number } = {}) {
  const pendingReads: Deferred[] = [];
  const commands: string[] = [];
  const waits: number[] = [];
  const reported: unknown[] = [];
  let openFailures = options.openFails ?? 0;
  const invoke = (command: string) => {
    commands.push(command);
    if (command === "terminal_stream_open") {
      if (openFailures > 0) {
        openFailures -= 1;
        return Promise.reject({ message: "stream refused" });
      }
      return Promise.resolve({ offsetUnit: "utf8-bytes" });
    }
    return new Promise((resolve, reject) => pendingReads.push({ resolve, reject }));
  };
  const client = new TerminalStreamClient(invoke, (e) => reported.push(e), {
    waitBeforeReadRetry: async (ms) => {
      waits.push(ms);
    },
  });
  const next = async (settle: (d: Deferred) => void) => {
    await flush();
    const read = pendingReads.shift();
    if (read === undefined) throw new Error("no read is pending");
    settle(read);
    await flush();
  };
  return {
    client,
    commands,
    waits,
    reported,
    answer: (batch: unknown) => next((d) => d.resolve(batch)),
    fail: (error: unknown = { message: "the terminal stream reader stopped: gone" }) => next((d) => d.reject(error)),
  };
}

const status = (id: string, value: string): TerminalStatusEvent => ({ descriptor: { id, status: value } });

describe("read loop back-off", () => {
  const cases = [
    { name: "three failures", outcomes: ["fail", "fail", "fail"], waits: [250, 500, 1000] },
    { name: "a success resets the series", outcomes: ["fail", "fail", "ok", "fail"], waits: [250, 500, 250] },
    { name: "success then failure", outcomes: ["ok", "fail"], waits: [250] },
    { name: "the wait stops growing at 4000", outcomes: Array(7).fill("fail"), waits: [250, 500, 1000, 2000, 4000, 4000, 4000] },
    { name: "a non-array batch counts as a failure", outcomes: ["object", "object", "ok", "object"], waits: [250, 500, 250] },
  ];
  it.each(cases)("$name", async ({ outcomes, waits }) => {
    const s = scripted();
    s.client.onData(() => {});
    for (const outcome of outcomes) {
      if (outcome === "fail") await s.fail();
      else if (outcome === "object") await s.answer({});
      else await s.answer([]);
    }
    expect(s.waits).toEqual(waits);
  });

  it("reports a non-array answer with its own message", async () => {
    const s = scripted();
    s.client.onData(() => {});
    await s.answer({ items: [] });
    expect(s.reported).toHaveLength(1);
    expect((s.reported[0] as Error).message).toBe(NON_ARRAY_BATCH_MESSAGE);
  });
});

describe("opening the stream", () => {
  it("opens once for listeners registered together and starts one read loop", async () => {
    const s = scripted();
    s.client.onData(() => {});
    s.client.onStatus(() => {});
    await s.client.waitUntilLive();
    await flush();
    expect(s.commands).toEqual(["terminal_stream_open", "terminal_stream_read"]);
  });

  it("tries again after a failed opening, and reports the background failure", async () => {
    const s = scripted({ openFails: 1 });
    s.client.onData(() => {});
    await flush();
    expect(s.reported).toEqual([{ message: "stream refused" }]);
    s.client.onRemoved(() => {});
    await flush();
    expect(s.commands).toEqual(["terminal_stream_open", "terminal_stream_open", "terminal_stream_read"]);
  });

  it("hands an opening failure to a waiting caller unchanged", async () => {
    const s = scripted({ openFails: 1 });
    await expect(s.client.waitUntilLive()).rejects.toEqual({ message: "stream refused" });
    await expect(s.client.waitUntilLive()).resolves.toBeUndefined();
  });
});

describe("items", () => {
  it("delivers data in order, skips empty data and an invalid item, and keeps the rest of the batch", async () => {
    const s = scripted();
    const seen: unknown[] = [];
    s.client.onData((e) => seen.push(e));
    await s.answer([
      { kind: "data", terminalId: "T", offset: 10, data: "ab", extra: 1 },
      { kind: "data", terminalId: "", offset: 12, data: "lost" },
      { kind: "data", terminalId: "T", offset: 12, data: "" },
      { kind: "data", terminalId: "T", workstationId: "W", offset: 12, data: "cd" },
      { kind: "bogus", terminalId: "T", offset: 0 },
    ]);
    expect(seen).toEqual([
      { terminalId: "T", data: "ab", offset: 10, offsetUnit: "utf8-bytes" },
      { terminalId: "T", data: "cd", offset: 12, offsetUnit: "utf8-bytes", workstationId: "W" },
    ]);
    expect(s.reported).toHaveLength(2);
    expect(s.reported.every((e) => e instanceof ZodError)).toBe(true);
  });

  it("calls every listener when one throws", async () => {
    const s = scripted();
    const seen: string[] = [];
    s.client.onData(() => seen.push("first"));
    s.client.onData(() => {
      throw new Error("listener broke");
    });
    s.client.onData(() => seen.push("third"));
    await s.answer([{ kind: "data", terminalId: "T", offset: 0, data: "x" }]);
    expect(seen).toEqual(["first", "third"]);
    expect((s.reported[0] as Error).message).toBe("listener broke");
  });
});

describe("flow control", () => {
  const data = (terminalId: string, offset: number, text: string) => ({ kind: "data", terminalId, offset, data: text });
  const reads = (s: ReturnType<typeof scripted>) => s.commands.filter((c) => c === "terminal_stream_read").length;

  it("reads again only once every promise a data listener returned for the batch has settled", async () => {
    const s = scripted();
    let releaseA = () => {};
    let releaseB = () => {};
    const seen: string[] = [];
    s.client.onData((e) => {
      seen.push(e.data);
      if (e.terminalId === "A") return new Promise<void>((resolve) => (releaseA = resolve));
      return undefined;
    });
    s.client.onData((e) => {
      if (e.terminalId === "B") return new Promise<void>((resolve) => (releaseB = resolve));
      return undefined;
    });
    // The whole batch is handed out, the quiet terminal's line included, before reading waits.
    await s.answer([data("A", 0, "flood"), data("C", 0, "quiet line"), data("B", 0, "more")]);
    expect(seen).toEqual(["flood", "quiet line", "more"]);
    expect(reads(s)).toBe(1);
    releaseA();
    await flush();
    expect(reads(s)).toBe(1);
    releaseB();
    await flush();
    expect(reads(s)).toBe(2);
    // A batch whose listeners return nothing is followed by the next read at once.
    await s.answer([data("C", 10, "another line")]);
    expect(reads(s)).toBe(3);
  });

  it("reports a rejected hold and reads on", async () => {
    const s = scripted();
    s.client.onData(() => Promise.reject(new Error("emulator gone")));
    await s.answer([data("A", 0, "x")]);
    expect(reads(s)).toBe(2);
    expect((s.reported[0] as Error).message).toBe("emulator gone");
  });
});

describe("holding exited status events", () => {
  type Step =
    | { event: unknown }
    | { items: unknown[] };
  const cases: Array<{ name: string; steps: Step[]; delivered: string[]; removed?: number }> = [
    {
      name: "exited before the item is held until the item",
      steps: [{ event: status("T", "exited") }, { items: [] }, { items: [{ kind: "exited", terminalId: "T", offset: 5 }] }],
      delivered: ["T:exited"],
    },
    {
      name: "exited after the item is delivered at once",
      steps: [{ items: [{ kind: "exited", terminalId: "T", offset: 5 }] }, { event: status("T", "exited") }],
      delivered: ["T:exited"],
    },
    {
      name: "other statuses are never held",
      steps: [{ event: status("T", "idle") }, { event: status("T", "running") }],
      delivered: ["T:idle", "T:running"],
    },
    {
      name: "a payload without a descriptor's id and status is no terminal's status",
      steps: [
        { event: null },
        { event: { descriptor: { id: "T" } } },
        { event: { descriptor: { status: "exited" } } },
        { event: { descriptor: { id: 7, status: "idle" } } },
        { event: status("T", "idle") },
      ],
      delivered: ["T:idle"],
    },
    {
      name: "a later held event replaces an earlier one",
      steps: [
        { event: { descriptor: { id: "T", status: "exited", exitCode: 1 } } },
        { event: { descriptor: { id: "T", status: "exited", exitCode: 2 } } },
        { items: [{ kind: "exited", terminalId: "T", offset: 5 }] },
      ],
      delivered: ["T:exited:2"],
    },
    {
      name: "removed clears the exited mark, so a later exited event is held again",
      steps: [
        { items: [{ kind: "exited", terminalId: "T", offset: 5 }, { kind: "removed", terminalId: "T", offset: 5 }] },
        { event: status("T", "exited") },
      ],
      delivered: [],
      removed: 1,
    },
    {
      name: "removed frees an event still held, so nothing of the removed terminal is kept",
      steps: [
        { event: status("T", "exited") },
        { items: [{ kind: "removed", terminalId: "T", offset: 5 }] },
        { items: [{ kind: "exited", terminalId: "T", offset: 5 }] },
      ],
      delivered: [],
      removed: 1,
    },
    {
      name: "holding is per terminal",
      steps: [{ event: status("T", "exited") }, { items: [{ kind: "exited", terminalId: "U", offset: 0 }] }],
      delivered: [],
    },
  ];
  it.each(cases)("$name", async ({ steps, delivered, removed = 0 }) => {
    const s = scripted();
    const seen: string[] = [];
    let removals = 0;
    s.client.onStatus(({ descriptor }) =>
      seen.push([descriptor.id, descriptor.status, descriptor.exitCode].filter((p) => p !== undefined).join(":")),
    );
    s.client.onRemoved(() => removals++);
    for (const step of steps) {
      if ("event" in step) s.client.acceptStatusEvent(step.event);
      else await s.answer(step.items);
    }
    expect(seen).toEqual(delivered);
    expect(removals).toBe(removed);
  });
});

describe("raw frames", () => {
  const bytes = (...values: number[]) => new Uint8Array(values);
  const header = (version: number, kind: number) => {
    const frame = new Uint8Array(18);
    frame[0] = version;
    frame[1] = kind;
    return frame;
  };
  const valid = encodeRawFrame({ kind: "data", terminalId: "T", offset: 3, payload: bytes(0x61) });
  const withExtra = new Uint8Array(valid.length + 1);
  withExtra.set(valid);
  const tooBig = encodeRawFrame({ kind: "exited", terminalId: "T", offset: 0 });
  new DataView(tooBig.buffer).setBigUint64(6, 2n ** 53n, true);
  const badId = encodeRawFrame({ kind: "data", terminalId: "xy", offset: 0 });
  badId[18] = 0xff;
  const badWorkstation = encodeRawFrame({ kind: "data", terminalId: "T", workstationId: "W", offset: 0 });
  badWorkstation[19] = 0xc3;

  const cases: Array<{ name: string; frame: Uint8Array; message: string }> = [
    { name: "17 bytes", frame: new Uint8Array(17), message: "frame needs 18 bytes but only 17 arrived" },
    { name: "version 2", frame: header(2, 1), message: "unsupported raw frame version 2" },
    { name: "kind 0", frame: header(1, 0), message: "unknown raw frame kind 0" },
    { name: "kind 4", frame: header(1, 4), message: "unknown raw frame kind 4" },
    { name: "offset past 2^53 - 1", frame: tooBig, message: "offset 9007199254740992 exceeds the safe integer range" },
    { name: "short body", frame: valid.subarray(0, valid.length - 1), message: `frame needs ${valid.length} bytes but only ${valid.length - 1} arrived` },
    { name: "one byte too many", frame: withExtra, message: `frame ends at byte ${valid.length} but the buffer has ${valid.length + 1}` },
    { name: "terminal id not UTF-8", frame: badId, message: "terminalId bytes are not valid UTF-8" },
    { name: "workstation id not UTF-8", frame: badWorkstation, message: "workstationId bytes are not valid UTF-8" },
  ];
  it.each(cases)("refuses $name", ({ frame, message }) => {
    expect(() => decodeRawFrame(frame)).toThrow(RawFrameError);
    expect(() => decodeRawFrame(frame)).toThrow(message);
  });

  it("accepts an empty terminal id and leaves a zero-length workstation id out", () => {
    expect(decodeRawFrame(encodeRawFrame({ kind: "removed", terminalId: "", offset: 9 }))).toEqual({
      kind: "removed",
      terminalId: "",
      offset: 9,
      payload: new Uint8Array(0),
    });
  });

  it("joins a character split over two frames and counts offsets from the emitted text", async () => {
    const s = scripted();
    const seen: unknown[] = [];
    s.client.onData((e) => seen.push(e));
    const e = new TextEncoder().encode("é");
    await s.answer([
      encodeRawFrame({ kind: "data", terminalId: "T", offset: 100, payload: e.subarray(0, 1) }),
      encodeRawFrame({ kind: "data", terminalId: "T", offset: 101, payload: e.subarray(1) }).buffer,
      encodeRawFrame({ kind: "data", terminalId: "T", offset: 999, payload: new TextEncoder().encode("ok") }),
    ]);
    expect(seen).toEqual([
      { terminalId: "T", data: "é", offset: 100, offsetUnit: "utf8-bytes" },
      { terminalId: "T", data: "ok", offset: 102, offsetUnit: "utf8-bytes" },
    ]);
  });

  it("flushes a cut character as a replacement before the exit, then releases the held status", async () => {
    const s = scripted();
    const order: string[] = [];
    s.client.onData((e) => order.push(`data ${JSON.stringify(e.data)} @${e.offset}`));
    s.client.onStatus((e) => order.push(`status ${e.descriptor.status}`));
    s.client.acceptStatusEvent(status("T", "exited"));
    await s.answer([
      encodeRawFrame({ kind: "data", terminalId: "T", workstationId: "W", offset: 7, payload: bytes(0x61, 0xe2, 0x82) }),
      encodeRawFrame({ kind: "exited", terminalId: "T", offset: 10 }),
    ]);
    expect(order).toEqual(['data "a" @7', 'data "\uFFFD" @8', "status exited"]);
  });

  it("reports a broken frame and handles the rest of the batch", async () => {
    const s = scripted();
    const seen: unknown[] = [];
    s.client.onData((e) => seen.push(e.data));
    await s.answer([new Uint8Array(3), { kind: "data", terminalId: "T", offset: 0, data: "still here" }]);
    expect(seen).toEqual(["still here"]);
    expect(s.reported[0]).toBeInstanceOf(RawFrameError);
  });
});
