import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, openWindow } from "./harness";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

describe("window roles", () => {
  it.each([
    { query: "?window=menubar", role: "menu-bar", screen: "[data-screen=menu-bar]" },
    { query: "?window=signin", role: "sign-in", screen: "[data-screen=sign-in]" },
    { query: "?window=other", role: "work", screen: "header[aria-label='Barra da janela']" },
    { query: "", role: "work", screen: "header[aria-label='Barra da janela']" },
  ])("$query takes the role $role", async ({ query, role, screen }) => {
    const win = await openWindow(browser, { query });
    await win.open();
    await expect.poll(() => win.page.locator("body").getAttribute("data-window-role")).toBe(role);
    await win.page.locator(screen).waitFor();
    expect(await win.page.title()).toBe("Oxlen");
    await win.close();
  });

  it("installs no bridge and makes no subscription outside the application's windows", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    const { inject } = await import("vitest");
    await page.goto(`${inject("pagesUrl")}/index.html?window=menubar`);
    await page.locator("[data-screen=menu-bar]").waitFor();
    expect(await page.evaluate(() => "travik" in window)).toBe(false);
    expect(problems).toEqual([]);
    await context.close();
  });
});
