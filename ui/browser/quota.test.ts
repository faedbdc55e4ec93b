import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, openWindow, type AppWindow } from "./harness";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const MIN = 60_000;

/** A live snapshot published now: two Claude accounts, one Codex account, a Qwen without reading. */
function snapshot(publishedAt: number, claudePercent: number) {
  const now = Date.now();
  const account = (accountId: string, displayName: string, planBadge: string | null, windows: unknown[], observedAt = now - MIN) => ({
    status: "ok",
    account: { key: { accountId }, displayName, planBadge },
    observedAt,
    windows,
  });
  return {
    publishedAt,
    snapshot: {
      reports: [
        {
          providerId: "claude",
          outcomes: [
            account("ana", "ana.souza@oxlen.example", "Max", [
              // Half a minute beyond 1 h 5 min, so the wording holds while the test runs.
              { id: "5h", label: "5 horas", usedPercent: claudePercent, resetsAt: now + 65.5 * MIN },
              { id: "week", label: "semana", usedPercent: 30, resetsAt: now + 3 * 24 * 60 * MIN },
            ]),
            account("bia", "bia@oxlen.example", null, [{ id: "5h", label: "5 horas", usedPercent: 12, resetsAt: null }], now - 10 * MIN),
          ],
        },
        {
          providerId: "codex",
          outcomes: [
            account("time", "time@oxlen.example", "Pro", [
              { id: "5h", label: "5 horas", usedPercent: null, resetsAt: null, providerMessage: "sem teto publicado" },
            ]),
          ],
        },
        { providerId: "qwen", outcomes: [{ status: "unavailable", account: null, detail: "a chave do console expirou" }] },
      ],
    },
    rates: [],
    schedules: [],
  };
}

describe("title-bar quota meter", () => {
  it("shows the nearest ceiling, follows a newer snapshot, ignores a repeat, and opens the popover", async () => {
    const win = await openWindow(browser, { answers: { quota_live_state: snapshot(100, 40) } });
    await win.open();
    const { page } = win;
    const meter = page.getByRole("button", { name: "Abrir uso e limites" });
    await expect.poll(() => meter.locator(".quota-meter-percent").textContent()).toBe("40%");
    expect(await meter.getAttribute("data-level")).toBe("ok");

    await win.emit("quota:live-update", snapshot(101, 95));
    await expect.poll(() => meter.locator(".quota-meter-percent").textContent()).toBe("95%");
    expect(await meter.getAttribute("data-level")).toBe("alert");
    await win.emit("quota:live-update", snapshot(101, 10));
    await win.emit("quota:live-update", { publishedAt: 500 });
    expect(await meter.locator(".quota-meter-percent").textContent()).toBe("95%");

    await meter.click();
    const popover = page.getByRole("dialog", { name: "Uso & limites" });
    await popover.waitFor();
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("quota-popover");
    expect(await popover.locator(".quota-pill").textContent()).toBe("2 de 3 providers");
    expect(await popover.locator(".quota-headline-line").first().textContent()).toBe("CLAUDE · 5 horas");
    expect(await popover.locator(".quota-headline-line").nth(1).textContent()).toBe("an•••@oxlen.example · reset 1h 5m");
    expect(await popover.locator(".quota-row-message").textContent()).toBe("sem teto publicado");
    await page.evaluate(() => document.fonts.ready);
    await win.screenshot("quota-popover");

    // Refresh: sent once with an empty request, then resting for two minutes.
    const refresh = popover.getByRole("button", { name: "Reler as cotas agora" });
    await refresh.click();
    await expect
      .poll(() => popover.locator(".quota-refresh").getAttribute("title"))
      .toMatch(/^Reler as cotas agora · disponível em /);
    expect(await popover.locator(".quota-refresh").isDisabled()).toBe(true);
    expect((await win.calls()).filter((c) => c.command === "quota_live_refresh").map((c) => c.args)).toEqual([{ request: {} }]);

    // Escape closes and gives the focus back to the meter.
    await page.keyboard.press("Escape");
    await popover.waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-controls"))).toBe("quota-popover");
    await win.close();
  });
});

async function openPanel(answers: Record<string, unknown> = {}): Promise<AppWindow> {
  const win = await openWindow(browser, { query: "?window=menubar", windowLabel: "menubar", answers });
  await win.page.setViewportSize({ width: 520, height: 700 });
  await win.open();
  return win;
}

const fitsOf = async (win: AppWindow) =>
  (await win.calls()).filter((c) => c.command === "menu_bar_panel_fit").map((c) => (c.args as { height: number }).height);

/** The window height at which the panel would not scroll, measured as the panel measures it. */
const wantedHeight = (win: AppWindow) =>
  win.page.evaluate(() => {
    const frame = document.querySelector(".menubar-frame")!.getBoundingClientRect().height;
    const area = document.querySelector(".menubar-scroll")!.getBoundingClientRect().height;
    const content = document.querySelector(".menubar-content")!.getBoundingClientRect().height;
    return Math.ceil(frame - area + content);
  });

/** The snapshot and the version are shown, and the last height sent is the one wanted now. */
async function settled(win: AppWindow): Promise<number> {
  await win.page.locator(".menubar-band").waitFor();
  await expect.poll(() => win.page.locator(".menubar-footer").textContent()).not.toBe("");
  await expect.poll(async () => (await fitsOf(win)).at(-1) === (await wantedHeight(win))).toBe(true);
  return (await fitsOf(win)).length;
}

describe("menu-bar panel", () => {
  it("at 520 px sends its fit height, speaks its rows, and hides on Escape", async () => {
    const win = await openPanel({ quota_live_state: snapshot(100, 95) });
    const { page } = win;
    await settled(win);
    expect(Number.isInteger((await fitsOf(win)).at(-1))).toBe(true);

    expect(await page.locator(".menubar-headline .visually-hidden").textContent()).toBe(
      "Chega primeiro: CLAUDE, 5 horas, 95 por cento usado, crítico, repõe em 1 hora e 5 minutos",
    );
    expect(await page.locator(".menubar-card[data-wide='true'] .quota-card-name").allTextContents()).toEqual(["CLAUDE"]);
    expect(await page.locator(".menubar-grid .quota-card-name").allTextContents()).toEqual(["CODEX"]);
    expect(await page.locator(".menubar-silent-line .visually-hidden").allTextContents()).toEqual([
      "QWEN sem leitura. a chave do console expirou",
    ]);
    await page.evaluate(() => document.fonts.ready);
    await win.screenshot("menu-bar-panel");

    // Only "Providers" acts; the inert actions are marked so and send nothing.
    const retrospective = page.getByRole("button", { name: /^Retrospecto/ });
    expect(await retrospective.getAttribute("data-inert")).toBe("true");
    await retrospective.click({ force: true });
    await page.getByRole("button", { name: /^Providers, 2 de 3 providers\. Abrir o Oxlen/ }).click();
    await expect.poll(async () => (await win.calls()).filter((c) => c.command === "menu_bar_open_app").length).toBe(1);

    await page.keyboard.press("Escape");
    await expect.poll(async () => (await win.calls()).some((c) => c.command === "plugin:window|hide")).toBe(true);
    await win.close();
  });

  it("lays every window row out on one line at its width", async () => {
    const win = await openPanel({ quota_live_state: snapshot(100, 95) });
    const { page } = win;
    await settled(win);
    await page.evaluate(() => document.fonts.ready);
    const rows = await page.locator(".menubar-row-visual").evaluateAll((visuals) =>
      visuals.map((visual) => {
        const cells = Array.from(visual.children)
          .map((cell) => cell.getBoundingClientRect())
          .filter((box) => box.width > 0);
        const row = visual.getBoundingClientRect();
        return {
          text: visual.textContent,
          // Every cell shares the row's one line, and none sticks out of it.
          oneLine: cells.every((box) => box.top >= row.top - 1 && box.bottom <= row.bottom + 1 && box.top < cells[0]!.bottom),
          inside: cells.every((box) => box.right <= row.right + 1),
        };
      }),
    );
    expect(rows.map((r) => r.text)).toEqual(["5 horas95%▲1h 5m", "semana30%2d 23h", "5 horas12%", "5 horassem teto publicado"]);
    expect(rows.filter((r) => !r.oneLine || !r.inside)).toEqual([]);
    await win.screenshot("menu-bar-panel-rows");
    await win.close();
  });

  it("sends nothing when its content grows by 1 px, and the new height once it grew by 2 px or more", async () => {
    const win = await openPanel();
    const sent = await settled(win);
    const pad = (px: number) =>
      win.page.evaluate((by) => {
        (document.querySelector(".menubar-content") as HTMLElement).style.paddingBottom = `${10 + by}px`;
      }, px);
    await pad(1);
    await pad(3);
    await expect.poll(async () => (await fitsOf(win)).length).toBe(sent + 1);
    const [before, after] = (await fitsOf(win)).slice(-2);
    expect(after! - before!).toBe(3);
    await win.close();
  });
});
