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

const nav = (page: Page) => page.getByRole("navigation", { name: "Configurações" });

/** Opens the work window on one settings section, through the title bar's avatar and the section list. */
async function openSection(options: WindowOptions, label: string): Promise<AppWindow> {
  const win = await openWindow(browser, options);
  await win.open();
  await win.page.getByRole("banner", { name: "Barra da janela" }).getByRole("button", { name: "Sua conta", exact: true }).click();
  await nav(win.page).getByRole("button", { name: label, exact: true }).click();
  return win;
}

/** A picture of the whole open panel: the window grows to the panel's height first. */
async function fullPanelScreenshot(win: AppWindow, name: string): Promise<void> {
  const overflow = await win.page.evaluate(() => {
    const panel = document.querySelector<HTMLElement>("[data-settings-panel]");
    return panel === null ? 0 : panel.scrollHeight - panel.clientHeight;
  });
  await win.page.setViewportSize({ width: 1440, height: Math.min(900 + overflow, 6000) });
  await win.screenshot(name);
}

describe("settings sections", () => {
  it.each([
    ["Model leaderboard", "model-leaderboard", "Geração de imagem"],
    ["CLI config", "cli-config", "Qwen Code"],
    ["Skills", "skills", "Guia da casa"],
    ["MCPs", "mcps", "Métricas internas"],
    ["Mídia", "media", "Modelos de vídeo"],
    ["Aparência", "appearance", "Barra de uso"],
  ])("%s is filled from the stand-in's answers (dark)", async (label, name, filled) => {
    const win = await openSection({}, label);
    await win.page.getByText(filled, { exact: true }).first().waitFor();
    await win.page.getByRole("status").getByText("Carregando", { exact: false }).waitFor({ state: "detached" });
    await win.page.evaluate(() => document.fonts.ready);
    await fullPanelScreenshot(win, `settings-${name}-dark`);
    await win.close();
  });
});
