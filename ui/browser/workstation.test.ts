import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, openWindow, type WindowOptions, terminalDescriptor } from "./harness";

// Chromium draws the terminals with WebGL here; a second browser without WebGL makes the emulator fall back
// to its own renderer, whose rows are in the page, so tests can read what a terminal shows.
let browser: Browser;
let textBrowser: Browser;
beforeAll(async () => {
  [browser, textBrowser] = await Promise.all([launchBrowser(), launchBrowser(["--disable-3d-apis"])]);
});
afterAll(async () => {
  await Promise.all([browser?.close(), textBrowser?.close()]);
});

const maestro = terminalDescriptor("terminal-1", "maestro", "orchestrator", { model: "claude-opus-5", usage: { totalTokens: 1_234_567, totalCostUsd: 0.004 } });
const revisor = terminalDescriptor("terminal-2", "revisor", "subagent", { cliId: "codex", model: "gpt-5.5" });
const testes = terminalDescriptor("terminal-3", "testes", "subagent", { status: "idle" });
const team = [maestro, revisor, testes];

const pane = (page: Page, id: string) => page.locator(`.terminal-pane[data-terminal-id='${id}']`);
const rowText = (page: Page, id: string) =>
  pane(page, id).locator(".xterm-rows").evaluate((rows) => (rows.textContent ?? "").replace(/\u00a0/g, " "));

/** Opens the work window and shows atlas's grid; the terminals draw their text into the page. */
async function openAtlas(options: WindowOptions = {}, on: Browser = textBrowser) {
  const win = await openWindow(on, { terminals: team, ...options });
  await win.open();
  await win.page.locator(".shell-sidebar-item[data-view-key='ws-atlas']").click();
  await pane(win.page, "terminal-1").waitFor();
  return win;
}

async function boxes(page: Page) {
  return page.evaluate(() => {
    const grid = document.querySelector(".shell-view-active .workstation-grid")!.getBoundingClientRect();
    const out: Record<string, { left: number; top: number; width: number; height: number }> = {};
    for (const element of document.querySelectorAll<HTMLElement>(".shell-view-active .terminal-pane:not([hidden])")) {
      const r = element.getBoundingClientRect();
      out[element.dataset.terminalId!] = {
        left: Math.round(r.left - grid.left),
        top: Math.round(r.top - grid.top),
        width: Math.round(r.width),
        height: Math.round(r.height),
      };
    }
    return { grid: { width: Math.round(grid.width), height: Math.round(grid.height) }, panes: out };
  });
}

describe("workstation grid", () => {
  it.each(["dark", "light"] as const)("lays a maestro and two subagents out as a full column and a split column (%s)", async (theme) => {
    const win = await openAtlas({ colorScheme: theme }, browser);
    const { page } = win;
    await expect.poll(() => page.locator(".shell-view-active .terminal-pane").count()).toBe(3);
    const { grid, panes } = await boxes(page);
    const half = grid.width / 2;
    expect(panes["terminal-1"]).toEqual({ left: 7, top: 7, width: Math.round(half - 14), height: grid.height - 14 });
    expect(panes["terminal-2"]!.left).toBe(Math.round(half + 7));
    expect(panes["terminal-2"]!.height).toBe(Math.round(grid.height / 2 - 14));
    expect(panes["terminal-3"]!.top).toBe(Math.round(grid.height / 2 + 7));
    expect(await page.locator(".shell-view-active .workstation-workspace-chip").textContent()).toBe("travik/atlas-1 · origem main");

    // The header and footer of each pane tell what it runs and how it is doing.
    const first = pane(page, "terminal-1");
    expect(await first.getAttribute("aria-label")).toBe(
      "Terminal do maestro maestro. Pressione Enter para digitar neste terminal e F6 para sair dele.",
    );
    expect(await first.locator(".terminal-pane-token-badge").textContent()).toBe("1.2m");
    expect(await first.locator(".terminal-pane-token-badge").getAttribute("aria-label")).toBe("1.234.567 tokens usados nesta janela");
    expect(await first.locator(".terminal-pane-footer-state").textContent()).toBe("tocando — enfileirar próximo prompt…");
    expect(await pane(page, "terminal-3").locator(".terminal-pane-footer").getAttribute("data-pane-state")).toBe("waiting");
    expect(await page.locator(".shell-view-active .workstation-divider").evaluateAll((d) => d.map((e) => e.getAttribute("data-divider-id")))).toEqual([
      "vertical-0-1",
      "horizontal-1",
    ]);

    // Each visible terminal draws with WebGL where the browser offers it.
    await expect.poll(() => page.locator(".shell-view-active .terminal-pane canvas").count()).toBeGreaterThan(0);
    await win.push([{ kind: "data", terminalId: "terminal-3", workstationId: "ws-atlas", offset: 0, data: "\x1b[32mtestes verdes\x1b[0m\r\n" }]);
    await page.evaluate(() => document.fonts.ready);
    await win.screenshot(`workstation-grid-${theme}`);
    await win.close();
  });

  it("shows output pushed for one terminal in that terminal only, without WebGL", async () => {
    const win = await openAtlas();
    const { page } = win;
    expect(await page.locator(".shell-view-active .terminal-pane canvas").count()).toBe(0);
    await win.push([{ kind: "data", terminalId: "terminal-3", workstationId: "ws-atlas", offset: 0, data: "testes verdes\r\n" }]);
    await expect.poll(() => rowText(page, "terminal-3")).toContain("testes verdes");
    expect(await rowText(page, "terminal-2")).not.toContain("testes verdes");
    expect(await rowText(page, "terminal-1")).not.toContain("testes verdes");
    await win.close();
  });

  it("replays the backlog and cuts the live output at its end, so nothing shows twice", async () => {
    const win = await openAtlas({ backlogs: { "terminal-2": { data: "olá mundo", endOffset: 10 } } });
    const { page } = win;
    // "olá mundo" is ten bytes ("á" takes two); the chunk from byte 2 overlaps it by eight bytes, which are
    // seven characters: a cut by characters would drop the blank before "cruel".
    await win.push([{ kind: "data", terminalId: "terminal-2", workstationId: "ws-atlas", offset: 2, data: "á mundo cruel" }]);
    await expect.poll(() => rowText(page, "terminal-2")).toContain("olá mundo cruel");
    expect((await rowText(page, "terminal-2")).match(/mundo/g)).toHaveLength(1);
    const backlogCalls = (await win.calls()).filter((c) => c.command === "terminal_backlog");
    expect(backlogCalls.map((c) => c.args)).toContainEqual({ request: { terminalId: "terminal-2" } });
    await win.close();
  });

  it("tells the shell a terminal's size only once its workstation is shown, never a size made up while hidden", async () => {
    const win = await openWindow(textBrowser, { terminals: team });
    await win.open();
    const sizes = async () =>
      (await win.calls())
        .filter((c) => c.command === "terminal_resize")
        .map((c) => (c.args as { payload: { terminalId: string; columns: number; rows: number } }).payload)
        .filter((p) => p.terminalId === "terminal-1");
    // The hidden workstation's views are built (they asked for their backlogs) but sent no size.
    await expect
      .poll(async () => (await win.calls()).some((c) => c.command === "terminal_backlog"))
      .toBe(true);
    await win.page.waitForTimeout(300);
    expect(await sizes()).toEqual([]);

    await win.page.locator(".shell-sidebar-item[data-view-key='ws-atlas']").click();
    await expect.poll(async () => (await sizes()).length).toBeGreaterThan(0);
    const [first] = await sizes();
    // The maestro's full-height column of a 1440 x 900 window holds far more than a handful of cells.
    expect(first!.columns).toBeGreaterThan(60);
    expect(first!.rows).toBeGreaterThan(20);
    const shown = await pane(win.page, "terminal-1")
      .locator(".xterm-rows > div")
      .evaluateAll((rows) => rows.length);
    expect(first!.rows).toBe(shown);
    await win.close();
  });

  it("holds an exited status that arrives before the terminal's last output, then takes the pane away", async () => {
    const win = await openAtlas();
    const { page } = win;
    await win.emit("terminal:status", { descriptor: { ...revisor, status: "exited" } });
    await win.push([{ kind: "data", terminalId: "terminal-2", workstationId: "ws-atlas", offset: 0, data: "última linha\r\n" }]);
    await expect.poll(() => rowText(page, "terminal-2")).toContain("última linha");
    expect(await pane(page, "terminal-2").count()).toBe(1);
    await win.push([{ kind: "exited", terminalId: "terminal-2", workstationId: "ws-atlas", offset: 15 }]);
    await expect.poll(() => pane(page, "terminal-2").count()).toBe(0);
    // The remaining subagent takes the right column alone.
    const { grid, panes } = await boxes(page);
    expect(panes["terminal-3"]!.height).toBe(grid.height - 14);
    await win.close();
  });

  it("swaps two panes with the keyboard and announces it", async () => {
    const win = await openAtlas();
    const { page } = win;
    await pane(page, "terminal-1").getByRole("button", { name: "Mover painel maestro" }).focus();
    await page.keyboard.press("Enter");
    const status = page.locator("#terminal-grid-move-status");
    expect(await status.textContent()).toBe("Destino: maestro. Pressione Enter para confirmar ou Escape para cancelar.");
    await page.keyboard.press("ArrowRight");
    expect(await status.textContent()).toBe("Destino: revisor. Pressione Enter para confirmar ou Escape para cancelar.");
    expect(await pane(page, "terminal-2").getAttribute("class")).toContain("terminal-pane-move-destination");
    await page.keyboard.press("Enter");
    expect(await status.textContent()).toBe("Painéis trocados.");
    const { panes } = await boxes(page);
    expect(panes["terminal-2"]!.left).toBe(7);
    expect(panes["terminal-1"]!.top).toBe(7);
    expect(panes["terminal-1"]!.left).toBeGreaterThan(100);
    expect(await pane(page, "terminal-1").getAttribute("data-durable-column-index")).toBe("1");
    await win.close();
  });

  it("minimizes a pane into the tray and restores it", async () => {
    const win = await openAtlas();
    const { page } = win;
    await pane(page, "terminal-2").getByRole("button", { name: "Minimizar painel revisor" }).click();
    const tray = page.getByRole("region", { name: "Painéis minimizados" });
    expect(await tray.locator(".workstation-tray-label").textContent()).toBe("Minimizado");
    const restore = tray.getByRole("button", { name: "Restaurar painel revisor" });
    await expect.poll(() => restore.evaluate((b) => b === document.activeElement)).toBe(true);
    expect(await pane(page, "terminal-2").isHidden()).toBe(true);
    expect(await pane(page, "terminal-2").getAttribute("tabindex")).toBe("-1");
    const { grid, panes } = await boxes(page);
    expect(panes["terminal-3"]).toMatchObject({ top: 7, height: grid.height - 14 });
    await win.screenshot("workstation-grid-tray");
    await restore.click();
    expect(await tray.count()).toBe(0);
    await expect
      .poll(() => pane(page, "terminal-2").getByRole("button", { name: "Mover painel revisor" }).evaluate((b) => b === document.activeElement))
      .toBe(true);
    await win.close();
  });

  it("stops a column divider where a pane reaches 320 px", async () => {
    const win = await openAtlas();
    const { page } = win;
    const divider = page.locator(".shell-view-active [data-divider-id='vertical-0-1']");
    const box = (await divider.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x - 900, box.y + 200, { steps: 8 });
    await page.mouse.up();
    await expect.poll(async () => (await boxes(page)).panes["terminal-1"]!.width).toBe(320);
    // Further that way is blocked; one keyboard step the other way works.
    await divider.focus();
    await page.keyboard.press("ArrowLeft");
    expect((await boxes(page)).panes["terminal-1"]!.width).toBe(320);
    await page.keyboard.press("ArrowRight");
    await expect.poll(async () => (await boxes(page)).panes["terminal-1"]!.width).toBe(328);
    expect(Number(await divider.getAttribute("aria-valuenow"))).toBeLessThan(50);
    await win.close();
  });

  it("takes a subagent out when its standby status arrives, and keeps the dialog open when terminating fails", async () => {
    const win = await openAtlas();
    const { page } = win;
    await pane(page, "terminal-2").getByRole("button", { name: "Fechar o terminal revisor" }).click();
    const dialog = page.getByRole("dialog", { name: "O que fazer com este subterminal?" });
    await dialog.getByRole("button", { name: "Enviar para standby" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect((await win.calls()).filter((c) => c.command === "terminal_close").map((c) => c.args)).toEqual([
      { request: { terminalId: "terminal-2", action: "standby" } },
    ]);
    // The pane goes only with the terminal's new status.
    expect(await pane(page, "terminal-2").count()).toBe(1);
    await win.emit("terminal:status", { descriptor: { ...revisor, status: "standby" } });
    await expect.poll(() => pane(page, "terminal-2").count()).toBe(0);
    await win.close();

    const failing = await openAtlas({ failures: { terminal_close: { message: "terminal:close: the process refused to end" } } });
    const p = failing.page;
    await pane(p, "terminal-3").getByRole("button", { name: "Fechar o terminal testes" }).click();
    const choice = p.getByRole("dialog", { name: "O que fazer com este subterminal?" });
    await choice.getByRole("button", { name: "Encerrar definitivamente" }).click();
    await expect.poll(() => choice.getByRole("alert").textContent()).toBe("terminal:close: the process refused to end");
    expect(await pane(p, "terminal-3").getAttribute("class")).toContain("terminal-pane-needs-human");
    await choice.getByRole("button", { name: "Cancelar" }).click();
    expect(await choice.count()).toBe(0);
    expect(await pane(p, "terminal-3").getAttribute("class")).not.toContain("terminal-pane-needs-human");
    await failing.close();
  });

  it("opens no window for a printed OSC 8 link, and only asks the shell with Ctrl held", async () => {
    const win = await openAtlas();
    const { page } = win;
    const opened: string[] = [];
    win.context.on("page", (p) => opened.push(p.url()));
    page.on("dialog", (d) => {
      opened.push(`dialog: ${d.message()}`);
      void d.dismiss();
    });
    await win.push([
      { kind: "data", terminalId: "terminal-1", workstationId: "ws-atlas", offset: 0, data: "\x1b]8;;https://example.com/docs\x07leia a doc\x1b]8;;\x07\r\n" },
    ]);
    await expect.poll(() => rowText(page, "terminal-1")).toContain("leia a doc");
    const link = await pane(page, "terminal-1").evaluate((element) => {
      const row = Array.from(element.querySelectorAll(".xterm-rows > div")).find((r) => r.textContent?.includes("leia"))!;
      const r = row.getBoundingClientRect();
      return { x: r.left + 20, y: r.top + r.height / 2 };
    });
    await page.mouse.move(link.x, link.y);
    await page.mouse.click(link.x, link.y);
    await page.keyboard.down("Control");
    await page.mouse.move(link.x + 1, link.y);
    await page.mouse.click(link.x + 1, link.y);
    await page.keyboard.up("Control");
    await expect.poll(async () => (await win.calls()).filter((c) => c.command === "terminal_open_link").map((c) => c.args)).toEqual([
      { request: { terminalId: "terminal-1", target: "https://example.com/docs" } },
    ]);
    expect(opened).toEqual([]);
    expect(win.context.pages()).toHaveLength(1);
    await win.close();
  });

  it("keeps the leading slash of a long workspace path in front and cuts the path's start", async () => {
    const folderPath = `/home/ana/${"projetos-de-muito-longe/".repeat(8)}atlas`;
    const win = await openAtlas({
      answers: { workstation_list: [{ id: "ws-atlas", name: "atlas", status: "active", folderPath, workspaceMode: "plain-folder" }] },
    });
    const cut = await win.page.locator(".shell-workspace-path").evaluate((span) => {
      const box = span.getBoundingClientRect();
      const text = span.querySelector("bdi")!.firstChild!;
      const charBox = (index: number) => {
        const range = document.createRange();
        range.setStart(text, index);
        range.setEnd(text, index + 1);
        return range.getBoundingClientRect();
      };
      const first = charBox(0);
      const last = charBox((text.textContent ?? "").length - 1);
      return { overflows: span.scrollWidth > span.clientWidth, firstLeftOfBox: first.right <= box.left + 1, lastInside: last.right <= box.right + 1 && last.left >= box.left };
    });
    expect(cut).toEqual({ overflows: true, firstLeftOfBox: true, lastInside: true });
    await win.close();
  });
});
