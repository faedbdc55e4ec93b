import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, openWindow, terminalDescriptor, type AppWindow } from "./harness";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const focusedName = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element?.getAttribute("aria-label") ?? element?.textContent ?? null;
  });
const rowNames = (page: Page) =>
  page.getByRole("list", { name: "Workstations" }).locator(".shell-sidebar-item-name").allTextContents();
const CLOSE_ATLAS = "Fechar a workstation atlas e escolher se a sessão será salva ou descartada";

const revisor = terminalDescriptor("terminal-2", "revisor", "subagent");

interface PendingChoiceCase {
  name: string;
  command: string;
  failure: string;
  /** Opens the dialog; the test then presses `action` in it. */
  open: (win: AppWindow) => Promise<void>;
  dialog: string;
  action: string;
}

const pendingChoices: PendingChoiceCase[] = [
  {
    name: "a subagent's close choice",
    command: "terminal_close",
    failure: "terminal:close: the process refused to end",
    open: async ({ page }) => {
      await page.locator(".shell-sidebar-item[data-view-key='ws-atlas']").click();
      await page.getByRole("button", { name: "Fechar o terminal revisor" }).click();
    },
    dialog: "O que fazer com este subterminal?",
    action: "Encerrar definitivamente",
  },
  {
    name: "the close-workstation confirmation",
    command: "workstation_close_session",
    failure: "workstation:close-session: uncommitted changes",
    open: async ({ page }) => {
      await page.getByRole("button", { name: CLOSE_ATLAS }).click();
    },
    dialog: "Encerrar workstation",
    action: "Descartar",
  },
];

describe("close-workstation dialog", () => {
  it("keeps Tab inside, closes on Escape and gives the focus back", async () => {
    const win = await openWindow(browser);
    await win.open();
    const { page } = win;
    const closeButton = page.getByRole("button", { name: CLOSE_ATLAS });
    await closeButton.focus();
    await page.keyboard.press("Enter");

    const dialog = page.getByRole("dialog", { name: "Encerrar workstation" });
    await dialog.waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("dialog");
    expect(await dialog.locator("#workstation-close-message").textContent()).toContain('Encerrar a workstation "atlas"? Salvar fecha');

    const forward: Array<string | null> = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press("Tab");
      forward.push(await focusedName(page));
    }
    expect(forward).toEqual(["Fechar", "Salvar sessão", "Descartar", "Cancelar", "Fechar", "Salvar sessão"]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    expect(await focusedName(page)).toBe("Cancelar");

    await page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(0);
    expect(await focusedName(page)).toBe(CLOSE_ATLAS);
    await win.close();
  });

  it("saves the session and drops the workstation's view", async () => {
    const win = await openWindow(browser);
    await win.open();
    const { page } = win;
    await page.getByRole("button", { name: CLOSE_ATLAS }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Salvar sessão" }).click();
    await expect.poll(() => rowNames(page)).toEqual(["cobalto"]);
    expect(await page.getByRole("dialog").count()).toBe(0);
    const call = (await win.calls()).find((c) => c.command === "workstation_close_session");
    expect(call?.args).toEqual({
      request: { kind: "save-workstation-session", workstationId: "ws-atlas", source: "workstation-x" },
    });
    await win.close();
  });

  it("shows a failure inside the dialog and keeps the workstation", async () => {
    const win = await openWindow(browser, {
      failures: { workstation_close_session: { message: "workstation:close-session: handler-failed: uncommitted changes" } },
    });
    await win.open();
    const { page } = win;
    await page.getByRole("button", { name: "Fechar a workstation cobalto e escolher se a sessão será salva ou descartada" }).click();
    const dialog = page.getByRole("dialog", { name: "Encerrar workstation" });
    expect(await dialog.locator("#workstation-close-message").textContent()).toContain("A pasta escolhida e seus arquivos nunca são removidos.");
    await dialog.getByRole("button", { name: "Descartar" }).click();
    const alert = dialog.getByRole("alert");
    await expect
      .poll(() => alert.locator("#workstation-close-error").textContent())
      .toBe(
        "workstation:close-session: handler-failed: uncommitted changes Escolha novamente para tentar de novo ou cancele para continuar usando a workstation.",
      );
    await alert.getByRole("button", { name: "Fechar a mensagem de erro" }).click();
    expect(await alert.count()).toBe(0);
    expect(await focusedName(page)).toBe("Salvar sessão");
    await page.keyboard.press("Escape");
    expect(await rowNames(page)).toEqual(["atlas", "cobalto"]);
    await win.close();
  });

  it.each(pendingChoices)("keeps the focus inside $name while its answer is awaited and after it fails", async (c) => {
    const win = await openWindow(browser, { terminals: [revisor], held: [c.command] });
    await win.open();
    const { page } = win;
    await c.open(win);
    const dialog = page.getByRole("dialog", { name: c.dialog });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: c.action }).focus();
    await page.keyboard.press("Enter");

    // The pressed action is disabled while it runs: the dialog holds the focus meanwhile.
    await expect.poll(() => dialog.getByRole("button", { name: c.action }).isDisabled()).toBe(true);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("role") ?? document.activeElement?.tagName)).toBe("dialog");
    expect(await win.settle(c.command, { error: { message: c.failure } })).toBe(true);
    await expect.poll(() => dialog.getByRole("alert").textContent()).toContain(c.failure);
    await expect.poll(() => focusedName(page)).toBe(c.action);

    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    await win.close();
  });

  it("drops a draft at once, from its close button or its context menu", async () => {
    const win = await openWindow(browser);
    await win.open();
    const { page } = win;
    const create = page.getByRole("button", { name: "Nova workstation", exact: true }).first();
    await page.locator(".shell-sidebar-create").click();
    await expect.poll(() => rowNames(page)).toEqual(["atlas", "cobalto", "Nova workstation"]);
    expect(await page.locator(".shell-sidebar-item[data-view-key='draft-1']").getAttribute("aria-current")).toBe("page");
    await page.getByRole("button", { name: "Fechar a workstation nova, que ainda não escolheu uma pasta" }).click();
    await expect.poll(() => rowNames(page)).toEqual(["atlas", "cobalto"]);
    expect(await page.getByRole("button", { name: "Início" }).getAttribute("aria-current")).toBe("page");

    // The home row keeps the browser's own context menu; a draft row opens ours.
    await page.getByRole("button", { name: "Início" }).click({ button: "right" });
    expect(await page.getByRole("menu", { name: "Ações da workstation" }).count()).toBe(0);
    await page.keyboard.press("Escape");
    void create;
    await page.locator(".shell-sidebar-create").click();
    await page.locator(".shell-sidebar-item[data-view-key='draft-2']").click({ button: "right" });
    const menu = page.getByRole("menu", { name: "Ações da workstation" });
    await menu.waitFor();
    expect(await focusedName(page)).toBe("Fechar workstation");
    await page.keyboard.press("Enter");
    await expect.poll(() => rowNames(page)).toEqual(["atlas", "cobalto"]);
    expect(await menu.count()).toBe(0);
    expect(await page.getByRole("dialog").count()).toBe(0);
    await win.close();
  });
});
