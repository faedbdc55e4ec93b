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

const signedOut = { state: "signed-out", failure: null };
const address = "https://entrar.oxlen.example/authorize?intent=sign-in&method=otp&state=abc";

async function openSignIn(answers: Record<string, unknown>, size = { width: 960, height: 820 }) {
  const win = await openWindow(browser, { query: "?window=signin", windowLabel: "signin", answers });
  await win.page.setViewportSize(size);
  await win.open();
  await win.page.locator("[data-screen=sign-in]").waitFor();
  return win;
}

/** The logo frame has drawn its first frame: its lockup carries "is-live". */
async function logoDrawn(win: Awaited<ReturnType<typeof openSignIn>>) {
  const frame = win.page.frameLocator("iframe.signin-logo-frame");
  await frame.locator("#app-lockup.is-live").waitFor();
  await win.page.evaluate(() => document.fonts.ready);
}

describe("sign-in window", () => {
  it("signed out with a failure: compact scene, the alert and both buttons; Entrar asks for a sign-in by code", async () => {
    const win = await openSignIn({ auth_status: { state: "signed-out", failure: { message: "O código expirou." } } });
    const { page } = win;
    expect(await page.getByRole("alert").textContent()).toBe("Falha na entrada: O código expirou.");
    const entry = page.getByRole("region", { name: "Entrar ou criar sua conta" });
    expect(await entry.getByRole("button").allTextContents()).toEqual(["Entrar", "Criar conta"]);
    expect(await page.locator(".signin-scene-box").evaluate((box) => box.getBoundingClientRect().height)).toBe(207);
    const frame = page.locator("iframe.signin-logo-frame");
    expect(await frame.getAttribute("src")).toBe("/sign-in-logo-animation/index-transparent.html?theme=dark");
    expect(await frame.getAttribute("title")).toBe("Oxlen — nove CLIs enviando energia à logo");
    await logoDrawn(win);
    await win.screenshot("sign-in-signed-out-failure");

    // The logo frame is not in the tab order: the first Tab reaches "Entrar".
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Entrar");
    await page.keyboard.press("Enter");
    await expect
      .poll(async () => (await win.calls()).filter((c) => c.command === "auth_start_login").map((c) => c.args))
      .toEqual([{ request: { method: "otp", intent: "sign-in" } }]);
    await win.close();
  });

  it("signing in without a browser shows the address to open by hand, and cancels", async () => {
    const win = await openSignIn({
      auth_status: signedOut,
      auth_start_login: { authorizationUrl: address, browserOpened: false },
      auth_environment: { mode: "normal", appEnvironment: "development", apiBaseUrl: null, configurationFilePath: "/x" },
    });
    const { page } = win;
    expect(await page.locator(".signin-profile").textContent()).toBe("Build de desenvolvimento");
    expect(await page.locator(".signin-scene-box").evaluate((box) => box.getBoundingClientRect().height)).toBe(414);
    await page.getByRole("button", { name: "Criar conta" }).click();
    await expect.poll(async () => (await win.calls()).some((c) => c.command === "auth_start_login")).toBe(true);
    await win.emit("auth:changed", { state: "signing-in", failure: null });

    const pending = page.getByRole("region", { name: "Terminando a entrada no navegador" });
    await pending.waitFor();
    expect(await pending.locator("p").first().textContent()).toBe(
      "Não foi possível abrir o navegador deste computador. Copie o endereço abaixo e abra a entrada à mão.",
    );
    expect(await page.locator("code[aria-labelledby='authorization-url-label']").textContent()).toBe(address);
    expect(await page.locator("#authorization-url-label").textContent()).toBe("Endereço da entrada, para abrir à mão");
    expect(await page.getByRole("button", { name: "Entrar" }).count()).toBe(0);
    await logoDrawn(win);
    await win.screenshot("sign-in-signing-in-no-browser");

    await page.getByRole("button", { name: "Cancelar a entrada" }).click();
    await page.getByRole("button", { name: "Entrar" }).waitFor();
    await win.close();
  });

  it("unconfigured: the notice names the file, and there is no way in", async () => {
    const win = await openSignIn(
      {
        auth_status: signedOut,
        auth_environment: {
          mode: "unconfigured",
          appEnvironment: "production",
          apiBaseUrl: null,
          configurationFilePath: "/home/ana/.travik-oru/travik-oru/server.json",
        },
      },
      { width: 960, height: 720 },
    );
    const { page } = win;
    await page.getByRole("heading", { name: "Falta dizer qual é o servidor" }).waitFor();
    expect(await page.locator("code[aria-labelledby='api-configuration-label']").textContent()).toBe(
      "/home/ana/.travik-oru/travik-oru/server.json",
    );
    expect(await page.getByRole("button").count()).toBe(0);
    expect(await page.locator(".signin-profile").count()).toBe(0);
    // A window at most 740 px tall scales the scene into 299 px.
    expect(await page.locator(".signin-scene-box").evaluate((box) => box.getBoundingClientRect().height)).toBe(299);
    await logoDrawn(win);
    await win.screenshot("sign-in-unconfigured");
    await win.close();
  });

  it("follows the theme: the light page gets the light logo frame", async () => {
    const win = await openWindow(browser, {
      query: "?window=signin",
      windowLabel: "signin",
      localStorage: { "travik.theme.preference": "light" },
      answers: { auth_status: signedOut },
    });
    await win.open();
    const frame = win.page.locator("iframe.signin-logo-frame");
    await expect.poll(() => frame.getAttribute("src")).toBe("/sign-in-logo-animation/index-transparent.html?theme=light");
    await logoDrawn(win);
    await win.screenshot("sign-in-light");
    await win.close();
  });
});
