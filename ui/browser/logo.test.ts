import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it, inject } from "vitest";
import { launchBrowser, outputDir } from "./harness";
import { join } from "node:path";
import { mkdirSync } from "node:fs";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const LOGO = "/sign-in-logo-animation/index-transparent.html";

interface LogoPage {
  page: Page;
  context: BrowserContext;
  problems: string[];
}

/**
 * Opens the logo page on its own, as the frame does, counting the animation frames it asks for. Waits until
 * the first frame is drawn, the fonts are in and the rise of the halos is over.
 */
async function openLogo(
  address: string,
  options: { width?: number; height?: number; reducedMotion?: "reduce" | "no-preference"; colorScheme?: "dark" | "light" } = {},
): Promise<LogoPage> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 955, height: options.height ?? 520 },
    reducedMotion: options.reducedMotion ?? "no-preference",
    colorScheme: options.colorScheme ?? "dark",
    deviceScaleFactor: 1,
  });
  await context.addInitScript(() => {
    const counted = window.requestAnimationFrame.bind(window);
    (window as unknown as { __frames: number }).__frames = 0;
    window.requestAnimationFrame = (callback) => {
      (window as unknown as { __frames: number }).__frames += 1;
      return counted(callback);
    };
  });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()}`));
  await page.goto(`${inject("pagesUrl")}${address}`);
  await page.locator("#app-lockup.is-live").waitFor();
  await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all(document.getAnimations().map((animation) => animation.finished));
  });
  return { page, context, problems };
}

async function picture(logo: LogoPage, name?: string): Promise<Buffer> {
  if (name === undefined) return logo.page.screenshot();
  mkdirSync(outputDir, { recursive: true });
  return logo.page.screenshot({ path: join(outputDir, `${name}.png`) });
}

async function close(logo: LogoPage) {
  await logo.context.close();
  expect(logo.problems).toEqual([]);
}

describe("sign-in logo page", () => {
  it("#t=30&paused=1 gives the same picture on every load, and stays still", async () => {
    const first = await openLogo(`${LOGO}?theme=dark#t=30&paused=1`);
    const a = await picture(first, "logo-t30-paused");
    const framesAfterLoad = await first.page.evaluate(() => (window as unknown as { __frames: number }).__frames);
    expect(framesAfterLoad).toBe(0);
    expect(await first.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--logo-glow"))).toBe(
      `${(18 + 16 * (0.5 - 0.5 * Math.cos((2 * Math.PI * 30) / 5.2))).toFixed(2)}px`,
    );
    const second = await openLogo(`${LOGO}?theme=dark#t=30&paused=1`);
    const b = await picture(second);
    expect(b.equals(a)).toBe(true);
    // Another time is another picture.
    const other = await openLogo(`${LOGO}?theme=dark#t=31.5&paused=1`);
    expect((await picture(other)).equals(a)).toBe(false);
    await Promise.all([close(first), close(second), close(other)]);
  });

  it("with reduced motion draws one still frame, the first frame of the animated scene", async () => {
    const still = await openLogo(`${LOGO}?theme=dark#t=30`, { reducedMotion: "reduce" });
    const stillPicture = await picture(still, "logo-reduced-motion");
    expect(await still.page.evaluate(() => (window as unknown as { __frames: number }).__frames)).toBe(0);
    const first = await openLogo(`${LOGO}?theme=dark#paused=1`);
    expect((await picture(first)).equals(stillPicture)).toBe(true);
    // Without reduced motion the scene runs.
    const running = await openLogo(`${LOGO}?theme=dark`);
    await expect
      .poll(() => running.page.evaluate(() => (window as unknown as { __frames: number }).__frames))
      .toBeGreaterThan(5);
    await Promise.all([close(still), close(first), close(running)]);
  });

  it("lays the ring out for 955 by 520: radius 197.6, nodes at 0.62, a lockup of about 188 by 53, vendors shown", async () => {
    const logo = await openLogo(`${LOGO}?theme=dark#paused=1`);
    const layout = await logo.page.evaluate(() => {
      const frame = document.getElementById("app-frame")!.getBoundingClientRect();
      const nodes = Array.from(document.querySelectorAll<HTMLElement>(".node"));
      return {
        frame: [frame.width, frame.height],
        above: nodes.filter((n) => n.classList.contains("node--label-above")).map((n) => n.dataset.slug),
        first: nodes[0]!.style.transform,
        vendorsShown: nodes.every((n) => getComputedStyle(n.querySelector(".node__vendor")!).display !== "none"),
        names: nodes.map((n) => n.querySelector(".node__label")!.textContent),
      };
    });
    expect(layout.frame[0]).toBeCloseTo(0.95 * 197.6, 2);
    expect(layout.frame[1]).toBeCloseTo((0.95 * 197.6 * 288) / 1024, 1);
    expect(layout.above).toEqual(["codex", "gemini", "grok"]);
    expect(layout.first).toBe("translate(477.5px, 62.4px) scale(0.62)");
    expect(layout.vendorsShown).toBe(true);
    expect(layout.names).toEqual(["Codex", "Gemini", "Copilot", "Kimi", "Qwen", "Claude Code", "OpenCode", "Cursor", "Grok"]);
    await close(logo);

    const narrow = await openLogo(`${LOGO}?theme=dark#paused=1`, { width: 900 });
    expect(
      await narrow.page.evaluate(() =>
        Array.from(document.querySelectorAll(".node__vendor")).every((v) => getComputedStyle(v).display === "none"),
      ),
    ).toBe(true);
    await close(narrow);
  });

  it("takes its theme from the address, else from the system", async () => {
    const cases = [
      { address: `${LOGO}?theme=dark`, scheme: "light" as const, theme: "dark" },
      { address: LOGO, scheme: "light" as const, theme: "light" },
      { address: `${LOGO}?theme=sepia`, scheme: "dark" as const, theme: "dark" },
    ];
    for (const { address, scheme, theme } of cases) {
      const logo = await openLogo(`${address}#paused=1`, { colorScheme: scheme });
      const seen = await logo.page.evaluate(() => ({
        theme: document.documentElement.dataset.theme,
        lockup: (document.getElementById("app-lockup-image") as HTMLImageElement).getAttribute("src"),
      }));
      expect(seen).toEqual({ theme, lockup: `assets/oxlen-lockup-${theme}-2048.png` });
      if (theme === "light" && address === LOGO) await picture(logo, "logo-light");
      await close(logo);
    }
  });
});
