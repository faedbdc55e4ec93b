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

const available = {
  state: "update-available",
  availableVersion: "0.13.0",
  installedVersion: "0.12.1",
  enforcement: "next-start",
  failureReason: null,
  downloadUrl: "https://downloads.oxlen.example/oxlen-0.13.0",
  releaseNotes: { version: "0.13.0", publishedAt: "2026-03-05T14:00:00Z", highlights: ["Cotas ao vivo no painel."] },
};

describe("application update notice", () => {
  it("an available update: the band, announced once, and Depois stores the version", async () => {
    const win = await openWindow(browser, { answers: { app_update_status: available } });
    await win.open();
    const { page } = win;
    const band = page.getByRole("status", { name: "Aviso de atualização" });
    await band.waitFor();
    expect(await band.getAttribute("data-tone")).toBe("available");
    expect(await band.locator(".update-band-detail").textContent()).toBe("Versão 0.13.0 disponível. Você está na 0.12.1.");
    const announces = async () => (await win.calls()).filter((c) => c.command === "app_update_announce").map((c) => c.args);
    await expect.poll(announces).toEqual([{ request: { version: "0.13.0" } }]);
    await expect.poll(() => page.evaluate(() => localStorage.getItem("travik.update.announced-version"))).toBe("0.13.0");

    await band.getByRole("button", { name: "Ver o que mudou" }).click();
    const notes = page.getByRole("dialog", { name: "Novidades desta versão" });
    expect(await notes.locator(".update-notes-date").textContent()).toBe("Publicada em 5 de março de 2026");
    await page.evaluate(() => document.fonts.ready);
    await win.screenshot("update-band-notes");
    await page.keyboard.press("Escape");

    await band.getByRole("button", { name: "Depois" }).click();
    await band.waitFor({ state: "detached" });
    expect(await page.evaluate(() => localStorage.getItem("travik.update.dismissed-version"))).toBe("0.13.0");

    // A newer version shows the band again and is announced in its turn; the bell lists it all along.
    await win.emit("app-update:changed", { ...available, availableVersion: "0.14.0" });
    await band.waitFor();
    await expect.poll(announces).toEqual([{ request: { version: "0.13.0" } }, { request: { version: "0.14.0" } }]);
    await page.getByRole("button", { name: "Notificações" }).click();
    expect(await page.locator("#shell-titlebar-notifications .bell-entry strong").textContent()).toBe("Atualização disponível");
    await win.close();
  });

  it("an available update that names no version: the band shows, since nothing dismissed it", async () => {
    const win = await openWindow(browser, { answers: { app_update_status: { ...available, availableVersion: null, releaseNotes: null } } });
    await win.open();
    const { page } = win;
    const band = page.getByRole("status", { name: "Aviso de atualização" });
    await band.waitFor();
    expect(await band.locator(".update-band-headline").textContent()).toBe("Atualização disponível");
    expect(await band.locator(".update-band-detail").textContent()).toBe("Versão  disponível. Você está na 0.12.1.");
    // Nothing to announce without a version.
    expect((await win.calls()).filter((c) => c.command === "app_update_announce")).toEqual([]);
    await page.evaluate(() => document.fonts.ready);
    await win.screenshot("update-band-no-version");
    await win.close();
  });

  it("an update required now: the gate holds the focus and ignores Escape until the status changes", async () => {
    const win = await openWindow(browser, {
      answers: { app_update_status: { ...available, state: "update-required", enforcement: "now", downloadUrl: null } },
    });
    await win.open();
    const { page } = win;
    const gate = page.getByRole("dialog", { name: "Atualize o Oxlen para continuar" });
    await gate.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-labelledby"))).toBe("app-update-gate-title");
    expect(await gate.locator(".update-gate-missing").textContent()).toBe(
      "O endereço da nova versão não veio no aviso. Procure a release mais recente no repositório do Oxlen.",
    );
    expect(await gate.getByRole("button").allTextContents()).toEqual(["Verificar de novo"]);
    await page.evaluate(() => document.fonts.ready);
    await win.screenshot("update-gate");

    // Tab stays inside; Escape and a press beside the panel change nothing.
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press("Tab");
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Verificar de novo");
    }
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 400);
    expect(await gate.isVisible()).toBe(true);

    await win.emit("app-update:changed", { ...available, state: "update-required", enforcement: "next-start" });
    await gate.waitFor({ state: "detached" });
    const band = page.getByRole("status", { name: "Aviso de atualização" });
    expect(await band.getAttribute("data-tone")).toBe("required");
    expect(await band.getByRole("button", { name: "Depois" }).count()).toBe(0);
    await win.close();
  });
});
