import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, openWindow, outputDir, terminalDescriptor, type AppWindow, type WindowOptions } from "./harness";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const terminal = (id: string, name: string, role: string, status = "running") => terminalDescriptor(id, name, role, { status });
const maestro = terminal("terminal-0", "maestro", "orchestrator");
const staffStatuses = ["running", "running", "idle", "starting", "running", "idle", "running", "running", "running", "idle", "running", "running", "running"];
const thirteen = staffStatuses.map((status, i) => terminal(`terminal-${i + 1}`, `sub-${i + 1}`, "subagent", status));
const tasks = [
  { panelId: "p-1", terminalId: "terminal-1", panelName: "sub-1", task: { line: "Migrando o schema de contas", full: "…" }, report: null },
  { panelId: "p-3", terminalId: null, panelName: "sub-3", task: null, report: { line: "Testes verdes no CI", full: "…" } },
];

/** The work window on atlas's office. */
async function openOffice(options: WindowOptions): Promise<AppWindow> {
  const win = await openWindow(browser, options);
  await win.open();
  await win.page.locator(".shell-sidebar-item[data-view-key='ws-atlas']").click();
  await win.page.locator(".shell-office-button").click();
  await win.page.getByRole("heading", { name: "Escritório", level: 1 }).waitFor();
  return win;
}

const rows = (page: Page, section: string) =>
  page.getByRole("region", { name: section }).getByRole("listitem").evaluateAll((items) => items.map((item) => item.textContent));
const canvasPixels = (page: Page) => page.locator(".office-canvas").evaluate((canvas: HTMLCanvasElement) => canvas.toDataURL());

describe("virtual office", () => {
  it("puts a lone maestro to sleep in an empty office", async () => {
    const win = await openOffice({ terminals: [maestro] });
    const { page } = win;
    await expect.poll(() => rows(page, "Sala do Boss")).toEqual(["maestrocomo Helena · Orquestradoradormindona sala dele“zzZZzz”"]);
    expect(await page.getByRole("region", { name: "Mesas do time" }).textContent()).toContain(
      "Nenhum painel aberto: o escritório ainda não tem funcionário.",
    );
    expect(await page.locator(".office-bubble[data-activity='sleeping']").textContent()).toBe("zzZZzz");
    expect(await page.locator(".office-canvas").getAttribute("aria-label")).toBe("Escritório virtual: o maestro maestro na sala dele e 0 pessoas no salão.");
    await win.close();
  });

  it("shows a still picture under reduced motion, with the thirteenth subagent only in the text", async () => {
    const win = await openOffice({ terminals: [maestro, ...thirteen], answers: { panel_task_list: tasks } });
    const { page } = win;
    await expect.poll(async () => (await rows(page, "Mesas do time")).length).toBe(13);
    const staff = await rows(page, "Mesas do time");
    expect(staff[12]).toBe("sub-13sem mesa no escritóriotrabalhando“Sem mesa livre. Trabalhando em pé.”");
    // The panels' own lines, once the panel tasks were read.
    await expect.poll(() => rows(page, "Mesas do time").then((r) => r[0])).toBe(
      "sub-1como Caio · Backendtrabalhandomesa 1“Migrando o schema de contas”",
    );
    expect(staff[2]).toBe("sub-3como Bia · QAesperando a conferência do Bossmesa 3na sala do Boss“Testes verdes no CI”");
    expect(staff[3]).toMatch(/^sub-4como Lívia · Designchegandomesa 4entrando na sala“/);
    // Twelve staff and the Boss on the picture, each with a bubble.
    expect(await page.locator(".office-bubble").count()).toBe(13);
    await expect.poll(() => page.locator(".office-bubble[data-placed='true']").count()).toBe(13);

    // Nothing moves: the picture stays the same frame.
    const first = await canvasPixels(page);
    await page.waitForTimeout(600);
    expect(await canvasPixels(page)).toBe(first);
    await page.evaluate(() => document.fonts.ready);
    await win.screenshot("office-still");
    await win.close();
  });

  it("gives every bubble its tail below the two-line text", async () => {
    const long = "Migrando o schema de contas para o formato novo e conferindo tabela por tabela antes do corte";
    const win = await openOffice({
      terminals: [maestro, ...thirteen.slice(0, 4)],
      answers: { panel_task_list: [{ ...tasks[0]!, task: { line: long, full: long } }, tasks[1]!] },
    });
    const { page } = win;
    await expect.poll(() => page.locator(".office-bubble[data-placed='true']").count()).toBe(5);
    await expect.poll(() => page.locator(".office-bubble[data-actor-id='terminal-1']").textContent()).toBe(long);
    await page.evaluate(() => document.fonts.ready);
    // The tail reaches 6 px below the bubble's box: whatever the page finds just under a bubble's middle must
    // be that bubble. A tail clipped away leaves the canvas there.
    const tails = await page.evaluate(() => {
      const layer = document.querySelector<HTMLElement>(".office-bubbles")!;
      layer.style.pointerEvents = "auto";
      return Array.from(document.querySelectorAll<HTMLElement>(".office-bubble[data-placed='true']")).map((bubble) => {
        const box = bubble.getBoundingClientRect();
        const under = document.elementFromPoint(box.left + box.width / 2, box.bottom + 3);
        return { actor: bubble.dataset.actorId, tail: under === bubble, lines: Math.round((bubble.firstElementChild ?? bubble).getBoundingClientRect().height / parseFloat(getComputedStyle(bubble).lineHeight)) };
      });
    });
    expect(tails.every((t) => t.tail)).toBe(true);
    // The long task line is still cut at two lines.
    expect(tails.find((t) => t.actor === "terminal-1")?.lines).toBe(2);
    await page.locator(".office-bubbles").evaluate((layer: HTMLElement) => (layer.style.pointerEvents = ""));
    const stage = await page.locator(".office-stage").boundingBox();
    mkdirSync(outputDir, { recursive: true });
    await page.screenshot({ path: join(outputDir, "office-bubble-tails.png"), clip: stage! });
    await win.close();
  });

  it("builds the scene again only for this workstation's terminals: a delivery lasts one scene", async () => {
    const atlasTeam = [maestro, thirteen[0]!, thirteen[1]!];
    const win = await openOffice({ terminals: atlasTeam });
    const { page } = win;
    const activityOf = async (name: string) =>
      (await rows(page, "Mesas do time")).find((row) => row?.startsWith(name))?.match(/(trabalhando|entregando ao Boss|esperando a conferência do Boss|refazendo)/)?.[0];
    await expect.poll(() => activityOf("sub-1")).toBe("trabalhando");

    await win.emit("terminal:status", { descriptor: { ...thirteen[0]!, status: "idle" } });
    await expect.poll(() => activityOf("sub-1")).toBe("entregando ao Boss");

    // A terminal of cobalto starts working: the sidebar counts it, the office of atlas does not move.
    const cobaltoCount = page.locator(".shell-sidebar-item[data-view-key='ws-cobalto'] .shell-sidebar-count");
    await win.emit("terminal:status", { descriptor: { ...thirteen[5]!, id: "terminal-90", workstationId: "ws-cobalto", status: "running" } });
    await expect.poll(() => cobaltoCount.getAttribute("aria-label")).toBe("1 painel ativo");
    expect(await activityOf("sub-1")).toBe("entregando ao Boss");

    // A change in atlas builds the next scene: the delivery turns into the wait.
    await win.emit("terminal:status", { descriptor: { ...thirteen[1]!, status: "idle" } });
    await expect.poll(() => activityOf("sub-1")).toBe("esperando a conferência do Boss");
    await win.close();
  });

  it("lives while the animation is on and motion is not reduced", async () => {
    const win = await openOffice({ terminals: [maestro, ...thirteen.slice(0, 3)], reducedMotion: "no-preference" });
    const { page } = win;
    await expect.poll(async () => (await rows(page, "Mesas do time")).length).toBe(3);
    const first = await canvasPixels(page);
    await expect.poll(() => canvasPixels(page)).not.toBe(first);
    await win.close();
  });

  it("sends a standby subagent out through the door at once when the picture is still", async () => {
    const leaving = thirteen.slice(0, 2).map((t, i) => (i === 0 ? { ...t, status: "standby" } : t));
    const win = await openOffice({ terminals: [maestro, ...leaving] });
    const { page } = win;
    // Right after its departure it still has its desk's character; a later scene gives it none.
    await expect.poll(() => rows(page, "Já foram embora")).toEqual([
      expect.stringMatching(/^sub-1(como Caio · Backend|sem mesa no escritório)indo emborafora da sala“/),
    ]);
    expect(await rows(page, "Mesas do time")).toEqual([expect.stringMatching(/^sub-2como Jorge · SRE · Infratrabalhandomesa 2“/)]);
    await win.close();
  });

  it("keeps the office usable when the panel tasks cannot be read", async () => {
    const win = await openOffice({
      terminals: [maestro, thirteen[0]!],
      failures: { panel_task_list: { message: "panel-task:list: the travik core is unavailable: boom" } },
      expectedConsoleErrors: [/Erro ao ler o que cada painel está fazendo/, /the travik core is unavailable/],
    });
    const { page } = win;
    const alert = page.locator(".office-failure");
    await expect.poll(() => alert.textContent(), { timeout: 30_000 }).toBe("Não deu para ler o que cada painel está fazendo. Tentar de novo");
    expect((await rows(page, "Mesas do time"))[0]).toBe("sub-1como Caio · Backendtrabalhandomesa 1“Isso é race condition, não flake.”");
    await win.close();
  });
});
