import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, openWindow } from "./harness";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const focusedText = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    const viewKey = element?.getAttribute("data-view-key");
    if (viewKey) return `row ${viewKey}`;
    return element?.getAttribute("aria-label") ?? element?.textContent ?? null;
  });

describe("frame details", () => {
  it("reveals a sidebar name's tooltip only when the name is cut, beside the item", async () => {
    const win = await openWindow(browser);
    await win.open();
    const { page } = win;
    const atlas = page.locator(".shell-sidebar-item[data-view-key='ws-atlas']");
    const bubble = page.locator(".shell-sidebar-row", { has: atlas }).locator(".tooltip-bubble");
    await atlas.hover();
    expect(await bubble.getAttribute("data-visible")).toBe("false");

    await page.keyboard.press("Control+b");
    await atlas.hover();
    await expect.poll(() => bubble.getAttribute("data-visible")).toBe("true");
    expect(await bubble.getAttribute("data-side")).toBe("after");
    const [item, shown] = await Promise.all([atlas.boundingBox(), bubble.boundingBox()]);
    expect(Math.round(shown!.x - (item!.x + item!.width))).toBe(18);
    expect(await bubble.textContent()).toBe("atlas");
    await page.mouse.move(900, 600);
    await expect.poll(() => bubble.getAttribute("data-visible")).toBe("false");
    await win.close();
  });

  it("moves through the sidebar's buttons with the arrow keys", async () => {
    const win = await openWindow(browser);
    await win.open();
    const { page } = win;
    await page.getByRole("button", { name: "Início" }).focus();
    const seen: Array<string | null> = [];
    for (const key of ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowUp", "ArrowUp", "ArrowUp"]) {
      await page.keyboard.press(key);
      seen.push(await focusedText(page));
    }
    expect(seen.slice(0, 3)).toEqual([
      "Nova workstation",
      "row ws-atlas",
      "Fechar a workstation atlas e escolher se a sessão será salva ou descartada",
    ]);
    expect(seen.slice(3, 5)).toEqual(["row ws-atlas", "Nova workstation"]);
    expect(seen[5]).toBe("Início");
    await page.keyboard.press("ArrowUp");
    expect(await page.evaluate(() => document.activeElement?.closest("nav") !== null)).toBe(true);
    await win.close();
  });

  it("drags the window from the title bar but not from its controls", async () => {
    const win = await openWindow(browser);
    await win.open();
    const { page } = win;
    const titleBar = page.getByRole("banner", { name: "Barra da janela" });
    const box = (await titleBar.boundingBox())!;
    const windowCommands = async () =>
      (await win.calls()).map((c) => c.command).filter((command) => command.startsWith("plugin:window"));

    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await expect.poll(windowCommands).toEqual(["plugin:window|start_dragging"]);
    await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
    await expect.poll(windowCommands).toEqual([
      "plugin:window|start_dragging",
      "plugin:window|start_dragging",
      "plugin:window|internal_toggle_maximize",
    ]);
    await page.getByRole("button", { name: /barra lateral/ }).click();
    await titleBar.locator(".brand-lockup").click();
    expect(await windowCommands()).toHaveLength(3);
    await win.close();
  });

  it("replaces the page with the failure view when the workstation list cannot be read", async () => {
    const win = await openWindow(browser, {
      failures: { workstation_list: { message: "workstation:list: the travik core is unavailable: gone" } },
      expectedConsoleErrors: [/workstation:list: the travik core is unavailable: gone/],
    });
    await win.open();
    const { page } = win;
    const alert = page.locator(".app-render-failure[role=alert]");
    // The read is tried four times, 1, 2 and 4 seconds apart, before the failure shows.
    await alert.waitFor({ timeout: 30_000 });
    expect(await alert.getByRole("heading").textContent()).toBe("A interface encontrou um erro e não pôde continuar.");
    expect(await alert.locator("pre").textContent()).toBe("workstation:list: the travik core is unavailable: gone");
    expect(await alert.getByRole("button").textContent()).toBe("Recarregar");
    const listCalls = (await win.calls()).filter((c) => c.command === "workstation_list");
    expect(listCalls).toHaveLength(4);
    await win.close();
  });
});
