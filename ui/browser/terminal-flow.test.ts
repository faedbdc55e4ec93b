import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { UNWRITTEN_HIGH_MARK, UNWRITTEN_LOW_MARK } from "../src/terminal/write-flow";
import { launchBrowser, openWindow, type AppWindow, terminalDescriptor } from "./harness";
import type { FakeCall } from "./fake-host";

// The emulator draws into the page's rows without WebGL, so the test can read what a terminal shows.
let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser(["--disable-3d-apis"]);
});
afterAll(async () => {
  await browser?.close();
});

const FLOODED = "terminal-1";
const QUIET = "terminal-2";

// Asking a terminal where its cursor is (ESC [ 6 n) makes its emulator answer through `terminal_input` once it
// has parsed everything before the question: the answers tell how far each emulator has got.
const CURSOR_QUESTION = "\x1b[6n";
const cursorAnswers = (calls: FakeCall[], terminalId: string) =>
  calls
    .filter((c) => c.command === "terminal_input")
    .map((c) => (c.args as { payload: { terminalId: string; data: string } }).payload)
    .filter((p) => p.terminalId === terminalId)
    .reduce((count, p) => count + (p.data.match(/\x1b\[\d+;\d+R/g)?.length ?? 0), 0);

const reads = (calls: FakeCall[]) => calls.filter((c) => c.command === "terminal_stream_read").length;
/** The calls made before the `n`th read (counting from 1). */
const callsBeforeRead = (calls: FakeCall[], n: number) => {
  let seen = 0;
  const at = calls.findIndex((c) => c.command === "terminal_stream_read" && ++seen === n);
  return calls.slice(0, at);
};

const item = (terminalId: string, offset: number, data: string) => ({ kind: "data", terminalId, workstationId: "ws-atlas", offset, data });

/**
 * One read's worth of a flood for the flooded terminal, in chunks of the low mark, the question after all but
 * two of them: once the view's unparsed output is down to the low mark, the question has been answered.
 */
function floodBatch(batch: number, offset: number) {
  const chunks = (2 * UNWRITTEN_HIGH_MARK) / UNWRITTEN_LOW_MARK + 2;
  const line = `flood ${batch} ${"y".repeat(60)}\r\n`;
  const body = line.repeat(Math.ceil(UNWRITTEN_LOW_MARK / line.length)).slice(0, UNWRITTEN_LOW_MARK - CURSOR_QUESTION.length);
  const items = [];
  for (let i = 0; i < chunks; i++) {
    const data = i === chunks - 3 ? body + CURSOR_QUESTION : body + "y".repeat(CURSOR_QUESTION.length);
    items.push(item(FLOODED, offset, data));
    offset += data.length;
  }
  return { items, offset };
}

const rowText = (page: Page, id: string) =>
  page
    .locator(`.terminal-pane[data-terminal-id='${id}'] .xterm-rows`)
    .evaluate((rows) => (rows.textContent ?? "").replace(/\u00a0/g, " "));

async function openAtlas(): Promise<AppWindow> {
  const win = await openWindow(browser, {
    terminals: [terminalDescriptor(FLOODED, "maestro", "orchestrator"), terminalDescriptor(QUIET, "revisor", "subagent")],
    held: ["terminal_stream_read"],
  });
  await win.open();
  await win.page.locator(".shell-sidebar-item[data-view-key='ws-atlas']").click();
  await win.page.locator(`.terminal-pane[data-terminal-id='${QUIET}'] .xterm-rows`).waitFor();
  // Both views have asked for their backlogs, and the first read waits for the test.
  await expect
    .poll(async () => {
      const calls = await win.calls();
      return [reads(calls), calls.filter((c) => c.command === "terminal_backlog").length];
    })
    .toEqual([1, 2]);
  return win;
}

describe("terminal output flow control", () => {
  it("holds the next read while a flooded view is behind, and the quiet pane's lines keep arriving", async () => {
    const win = await openAtlas();
    let floodOffset = 0;
    let quietOffset = 0;
    const batches = 3;
    for (let batch = 1; batch <= batches; batch++) {
      const flood = floodBatch(batch, floodOffset);
      floodOffset = flood.offset;
      const quiet = `quiet ${batch}\r\n${CURSOR_QUESTION}`;
      const items = [...flood.items.slice(0, 4), item(QUIET, quietOffset, quiet), ...flood.items.slice(4)];
      quietOffset += quiet.length;
      expect(await win.settle("terminal_stream_read", { value: items })).toBe(true);

      // The next read comes, but only once the flooded view has parsed its output down to the low mark.
      await expect.poll(async () => reads(await win.calls())).toBe(batch + 1);
      const before = callsBeforeRead(await win.calls(), batch + 1);
      expect(cursorAnswers(before, FLOODED)).toBe(batch);
    }
    await expect.poll(async () => cursorAnswers(await win.calls(), QUIET)).toBe(batches);
    const shown = await rowText(win.page, QUIET);
    for (let batch = 1; batch <= batches; batch++) expect(shown).toContain(`quiet ${batch}`);

    // Ordinary output holds nothing: the read after a small line is sent before its emulator parsed it.
    const line = `quiet ${batches + 1}\r\n${CURSOR_QUESTION}`;
    expect(await win.settle("terminal_stream_read", { value: [item(QUIET, quietOffset, line)] })).toBe(true);
    await expect.poll(async () => reads(await win.calls())).toBe(batches + 2);
    expect(cursorAnswers(callsBeforeRead(await win.calls(), batches + 2), QUIET)).toBe(batches);
    await expect.poll(async () => cursorAnswers(await win.calls(), QUIET)).toBe(batches + 1);
    await win.close();
  });

  it("lets a benchmark write into a view's own emulator from memory, and the write callback says when it was parsed", async () => {
    const win = await openAtlas();
    const parsed = await win.page.locator(`.terminal-pane[data-terminal-id='${QUIET}'] .terminal-pane-emulator`).evaluate(
      (container) =>
        new Promise<boolean>((resolve) => {
          const write: unknown = Reflect.get(container, Symbol.for("travik.terminal-view.write"));
          if (typeof write !== "function") resolve(false);
          else write("written from memory\r\n", () => resolve(true));
        }),
    );
    expect(parsed).toBe(true);
    await expect.poll(() => rowText(win.page, QUIET)).toContain("written from memory");
    await win.close();
  });
});
