import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fixtureAnswers, launchBrowser, openWindow, type AppWindow, type WindowOptions, terminalDescriptor } from "./harness";

// Chromium's fake capture device gives a steady tone, and its fake prompt grants the microphone.
let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"]);
});
afterAll(async () => {
  await browser?.close();
});

const team = [terminalDescriptor("terminal-1", "maestro", "orchestrator"), terminalDescriptor("terminal-2", "revisor", "subagent")];
const voiceFixture = fixtureAnswers()["voice_get_settings"] as { settings: Record<string, unknown> };
const transcription = fixtureAnswers()["voice_transcribe"] as { panelText: string };

const indicator = (page: Page) => page.locator(".shell-view-active .voice-indicator");
const status = (page: Page) => indicator(page).getAttribute("data-voice-status");

/** The work window on atlas's grid, with the keyboard in the maestro's terminal. */
async function openAtlas(options: WindowOptions = {}): Promise<AppWindow> {
  const win = await openWindow(browser, { terminals: team, ...options });
  await win.context.grantPermissions(["microphone"]);
  await win.open();
  await win.page.locator(".shell-sidebar-item[data-view-key='ws-atlas']").click();
  const viewport = win.page.locator(".shell-view-active .terminal-pane[data-terminal-id='terminal-1'] .terminal-pane-viewport");
  await viewport.click();
  await expect.poll(() => win.page.evaluate(() => document.activeElement?.closest("[data-terminal-id]")?.getAttribute("data-terminal-id"))).toBe("terminal-1");
  return win;
}

const callsOf = async (win: AppWindow, command: string) => (await win.calls()).filter((c) => c.command === command).map((c) => c.args);

describe("dictation", () => {
  it("records while the hotkey is held on a focused pane, then types the transcription and Enter into it", async () => {
    const win = await openAtlas();
    const { page } = win;
    await page.keyboard.down("AltRight");
    await expect.poll(() => status(page)).toBe("recording");
    await expect.poll(() => indicator(page).locator(".voice-indicator-elapsed").textContent()).toBe("0:01");
    expect(await indicator(page).getByRole("status").textContent()).toBe("Gravando");
    // The fake device beeps once a second: the meter shows it.
    const meter = indicator(page).getByRole("meter", { name: "Nível do microfone" });
    await expect.poll(async () => Number(await meter.getAttribute("aria-valuenow"))).toBeGreaterThan(0);
    await win.screenshot("dictation-recording");
    await page.keyboard.up("AltRight");

    await expect.poll(() => callsOf(win, "terminal_input")).toEqual([
      { payload: { terminalId: "terminal-1", data: transcription.panelText } },
      { payload: { terminalId: "terminal-1", data: "\r" } },
    ]);
    const [request] = await callsOf(win, "voice_transcribe");
    const sent = (request as { request: { audioBase64: string; mimeType: string } }).request;
    expect(Object.keys(sent).sort()).toEqual(["audioBase64", "mimeType"]);
    expect(sent.mimeType).toBe("audio/webm");
    // Standard base64 of a WebM file, without a data-URL header.
    expect(sent.audioBase64).toMatch(/^[A-Za-z0-9+/]+={0,2}$/);
    expect(Buffer.from(sent.audioBase64, "base64").subarray(0, 4).toString("hex")).toBe("1a45dfa3");
    await expect.poll(() => status(page)).toBe("idle");
    await win.close();
  });

  it("leaves the hotkey alone inside a form field", async () => {
    const win = await openAtlas();
    const { page } = win;
    await page.evaluate(() => {
      const field = document.createElement("input");
      field.id = "a-form-field";
      field.addEventListener("keydown", (event) => field.setAttribute("data-seen", `${event.code}:${event.defaultPrevented}`));
      document.querySelector(".shell-view-active")!.append(field);
      field.focus();
    });
    await page.keyboard.down("AltRight");
    await page.keyboard.up("AltRight");
    expect(await page.locator("#a-form-field").getAttribute("data-seen")).toBe("AltRight:false");
    expect(await status(page)).toBe("idle");
    expect(await callsOf(win, "voice_transcribe")).toEqual([]);
    await win.close();
  });

  it("reports a recording under 300 ms that yielded nothing and sends nothing", async () => {
    const win = await openAtlas();
    const { page } = win;
    // A recorder that delivers no data, and a release of the key as soon as the recording starts.
    await page.evaluate(() => {
      const add = MediaRecorder.prototype.addEventListener;
      MediaRecorder.prototype.addEventListener = function (this: MediaRecorder, ...args: Parameters<MediaRecorder["addEventListener"]>) {
        if (args[0] !== "dataavailable") add.apply(this, args);
      };
      const pill = document.querySelector<HTMLElement>(".shell-view-active .voice-indicator")!;
      new MutationObserver(() => {
        if (pill.dataset.voiceStatus === "recording") window.dispatchEvent(new KeyboardEvent("keyup", { code: "AltRight", key: "Alt" }));
      }).observe(pill, { attributes: true });
    });
    await page.keyboard.down("AltRight");
    await expect.poll(() => status(page)).toBe("failed");
    expect(await indicator(page).getByRole("alert").textContent()).toBe("Nada foi gravado. Segure a tecla um instante a mais e fale perto do microfone.");
    await page.keyboard.up("AltRight");
    expect(await callsOf(win, "voice_transcribe")).toEqual([]);
    expect(await callsOf(win, "terminal_input")).toEqual([]);
    await win.close();
  });

  it("keeps the grid usable when the voice settings cannot be read, and reads them again on request", async () => {
    const win = await openAtlas({
      failures: { voice_get_settings: { message: "voice:get-settings: the travik core is unavailable: boom" } },
      expectedConsoleErrors: [/Erro ao preparar a captura por voz/, /the travik core is unavailable/],
    });
    const { page } = win;
    const alert = indicator(page).getByRole("alert");
    await expect.poll(() => alert.textContent(), { timeout: 30_000 }).toBe("voice:get-settings: the travik core is unavailable: boom");
    expect(await page.locator(".shell-view-active .terminal-pane").count()).toBe(2);
    const reads = (await callsOf(win, "voice_get_settings")).length;
    await indicator(page).getByRole("button", { name: "Tentar de novo" }).click();
    await expect.poll(async () => (await callsOf(win, "voice_get_settings")).length).toBeGreaterThan(reads);
    await win.close();
  });
});

describe("voice settings", () => {
  it("saves each change whole and captures a new hotkey", async () => {
    const saved = { ...voiceFixture, settings: { ...voiceFixture.settings, captureMode: "toggle" } };
    const win = await openWindow(browser, { answers: { voice_set_settings: saved } });
    await win.open();
    const { page } = win;
    await page.getByRole("banner", { name: "Barra da janela" }).getByRole("button", { name: "Sua conta", exact: true }).click();
    await page.getByRole("navigation", { name: "Configurações" }).getByRole("button", { name: "Voice", exact: true }).click();
    await page.getByRole("heading", { name: "Voz" }).waitFor();
    expect(await page.locator(".voice-hotkey").textContent()).toBe("Alt direito");

    await page.getByRole("radio", { name: "Alternar" }).check();
    await expect.poll(() => page.locator("#voice-settings-status").textContent()).toBe("Configuração salva.");
    expect((await callsOf(win, "voice_set_settings"))[0]).toEqual({ request: { settings: saved.settings } });

    await page.getByRole("button", { name: "Alterar tecla" }).click();
    expect(await page.locator(".voice-hotkey").textContent()).toBe("Pressione a tecla que quer usar…");
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyD");
    await page.keyboard.up("Control");
    const writes = await callsOf(win, "voice_set_settings");
    expect((writes.at(-1) as { request: { settings: { hotkey: unknown } } }).request.settings.hotkey).toEqual({
      code: "KeyD",
      alt: false,
      control: true,
      meta: false,
      shift: false,
    });
    await win.close();
  });
});
