import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, openWindow, type AppWindow, type WindowOptions } from "./harness";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const terminal = (id: string, name: string, role: string, status = "running") => ({
  id,
  name,
  role,
  cliId: "claude",
  status,
  workstationId: "ws-atlas",
  ready: true,
  awaitingHuman: false,
});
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
