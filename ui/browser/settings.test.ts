import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fixtureAnswers, launchBrowser, openWindow, type AppWindow, type WindowOptions } from "./harness";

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
    ["Voice", "voice", "Palavras que a transcrição precisa acertar"],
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

const callsOf = async (win: AppWindow, command: string) => (await win.calls()).filter((c) => c.command === command).length;

const storedSection = (page: Page) => page.evaluate(() => sessionStorage.getItem("travik.settings.section"));
const focusedText = (page: Page) => page.evaluate(() => document.activeElement?.textContent ?? null);

describe("settings frame", () => {
  it("wraps the keyboard through the sections and reaches both ends with Home and End", async () => {
    const win = await openSection({}, "Aparência");
    const { page } = win;
    const list = nav(page);
    await list.getByRole("button", { name: "Aparência" }).focus();
    expect(await list.getByRole("button", { name: "Aparência" }).getAttribute("aria-current")).toBe("page");
    await page.keyboard.press("ArrowDown");
    expect(await focusedText(page)).toBe("Sua conta");
    await page.keyboard.press("ArrowUp");
    expect(await focusedText(page)).toBe("Aparência");
    await page.keyboard.press("Home");
    expect(await focusedText(page)).toBe("Sua conta");
    await page.keyboard.press("End");
    expect(await focusedText(page)).toBe("Aparência");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Voz" }).waitFor();
    expect(await storedSection(page)).toBe("settings-voice");
    await win.close();
  });

  it("opens the section kept for the session from \"Abrir Configurações\", and the leaderboard for an unknown one", async () => {
    const win = await openSection({}, "Skills");
    const { page } = win;
    const openFromMenu = async () => {
      await page.getByRole("navigation", { name: "Navegação de workstations" }).getByRole("button", { name: "Início" }).click();
      await page.getByRole("banner", { name: "Barra da janela" }).getByRole("button", { name: "Configurações" }).click();
      await page.getByRole("menuitem", { name: "Abrir Configurações" }).click();
    };
    await openFromMenu();
    expect(await nav(page).getByRole("button", { name: "Skills" }).getAttribute("aria-current")).toBe("page");
    await page.getByRole("heading", { name: "Skills", level: 1 }).waitFor();

    await page.evaluate(() => sessionStorage.setItem("travik.settings.section", "settings-old-page"));
    await openFromMenu();
    expect(await nav(page).getByRole("button", { name: "Model leaderboard" }).getAttribute("aria-current")).toBe("page");
    expect(await storedSection(page)).toBe("settings-model-leaderboard");
    await win.close();
  });
});

describe("CLI config", () => {
  it("lists every CLI's models and efforts, and offers the default only to usable CLIs", async () => {
    const win = await openSection({}, "CLI config");
    const { page } = win;
    const table = page.getByRole("table", { name: "Modelos e efforts aceitos por CLI" });
    const cells = () =>
      table.locator("tbody tr").evaluateAll((rows) => rows.map((row) => Array.from(row.children, (cell) => cell.textContent)));
    const dynamic = "Catálogo dinâmico: o próprio CLI lista os modelos";
    const refused = "Não aceita effort na linha de comando";
    await expect.poll(cells).toEqual([
      ["Claude Code (padrão)", "claude-fable-5-1, claude-fable-5, claude-opus-5, sonnet, claude-haiku-4-5", "low, medium, high, xhigh, max"],
      ["Codex", "gpt-5.6-sol, gpt-5.6-terra, gpt-5.6-luna, gpt-5.5, gpt-5.4, gpt-5.4-mini", "minimal, low, medium, high, xhigh, max, ultra"],
      ["Kimi (desabilitado)", "k3", refused],
      ["Grok (desabilitado)", dynamic, "none, minimal, low, medium, high, xhigh, max"],
      ["opencode (desabilitado)", dynamic, "Definido junto com o modelo, na configuração inline do CLI"],
      ["Cursor (desabilitado)", dynamic, "none, minimal, low, medium, high, xhigh, extra-high, max"],
      [
        "Antigravity (desabilitado)",
        "gemini-3.6-flash-high, gemini-3.6-flash-medium, gemini-3.6-flash-low, gemini-3.5-flash-high, gemini-3.5-flash-medium, gemini-3.5-flash-low, gemini-3.1-pro-high, gemini-3.1-pro-low, claude-sonnet-4-6, claude-opus-4-6-thinking, gpt-oss-120b-medium",
        refused,
      ],
      ["Qwen Code (desabilitado)", "qwen3.8-max", refused],
    ]);
    expect(await page.getByRole("status").getByText(/CLI\(s\) configurado/).textContent()).toBe(
      "2 de 8 CLI(s) configurado(s); 2 habilitado(s) para o roteamento.",
    );
    const radio = (id: string) => page.locator(`#cli-default-${id}`);
    expect(await radio("claude").isChecked()).toBe(true);
    expect(await radio("codex").isEnabled()).toBe(true);
    for (const id of ["kimi", "grok", "opencode", "cursor", "antigravity", "qwen"]) expect(await radio(id).isDisabled()).toBe(true);
    expect(await page.locator("[data-usable='false']").getByRole("button", { name: /^Modelos/ }).evaluateAll((b) => b.every((x) => (x as HTMLButtonElement).disabled))).toBe(true);

    // The default CLI's routing switch stays on.
    const locked = page.locator("#cli-enabled-claude");
    expect(await locked.getAttribute("aria-disabled")).toBe("true");
    await locked.click({ force: true });
    expect(await locked.isChecked()).toBe(true);
    expect((await win.calls()).some((c) => c.command === "settings_set_enabled_clis")).toBe(false);
    await win.close();
  });

  it("shows the second save's lists when the first save fails after the second was sent", async () => {
    const win = await openWindow(browser, { held: ["settings_set_allowed_models"] });
    await win.open();
    const { page } = win;
    await page.getByRole("banner", { name: "Barra da janela" }).getByRole("button", { name: "Sua conta", exact: true }).click();
    await nav(page).getByRole("button", { name: "CLI config" }).click();
    await page.locator("[data-usable='true']").first().getByRole("button", { name: "Modelos (2)" }).click();
    const dialog = page.getByRole("dialog", { name: "Modelos de Claude Code" });
    const box = (model: string) => dialog.locator(`[id='cli-models-claude-model-${model}']`);
    await box("claude-fable-5").check();
    await box("claude-haiku-4-5").check();
    await expect.poll(() => callsOf(win, "settings_set_allowed_models")).toBe(2);
    const sent = (await win.calls()).filter((c) => c.command === "settings_set_allowed_models").map((c) => c.args);
    expect(sent).toEqual([
      { request: { cliId: "claude", models: ["claude-fable-5", "claude-opus-5", "sonnet"] } },
      { request: { cliId: "claude", models: ["claude-fable-5", "claude-opus-5", "sonnet", "claude-haiku-4-5"] } },
    ]);

    await win.settle("settings_set_allowed_models", {
      error: { message: "settings:set-allowed-models: the travik core is unavailable: busy" },
    });
    // The failed first save changes nothing shown while the second is under way.
    await page.getByRole("alert").getByText("settings:set-allowed-models: the travik core is unavailable: busy").waitFor();
    expect(await box("claude-fable-5").isChecked()).toBe(true);
    expect(await box("claude-haiku-4-5").isChecked()).toBe(true);
    await win.settle("settings_set_allowed_models", { value: { claude: ["claude-opus-5", "claude-haiku-4-5"] } });
    await expect.poll(() => box("claude-fable-5").isChecked()).toBe(false);
    expect(await box("claude-haiku-4-5").isChecked()).toBe(true);
    expect(await dialog.getByRole("status").getByText(/selecionado/).textContent()).toBe("5 modelos · 2 selecionados");
    await page.keyboard.press("Escape");
    await page.getByRole("alert").getByText("settings:set-allowed-models: the travik core is unavailable: busy").waitFor();
    expect(await page.locator("[data-usable='true']").first().getByRole("button", { name: /^Modelos/ }).textContent()).toBe("Modelos (2)");
    await win.close();
  });
});

describe("MCPs", () => {
  const only = {
    id: "evento",
    name: "Vindo do evento",
    description: "Chegou por mcps:changed.",
    source: "installed",
    enabled: true,
    requestOnly: false,
    tags: [],
    server: null,
    authKind: "none",
    secrets: [],
  };

  it("keeps a change event that arrives before the list's answer", async () => {
    const win = await openWindow(browser, { held: ["mcps_list"] });
    await win.open();
    const { page } = win;
    await page.getByRole("banner", { name: "Barra da janela" }).getByRole("button", { name: "Sua conta", exact: true }).click();
    await nav(page).getByRole("button", { name: "MCPs" }).click();
    await expect.poll(() => callsOf(win, "mcps_list")).toBe(1);
    await expect.poll(() => win.listening("mcps:changed")).toBe(true);
    await win.emit("mcps:changed", { mcps: [only] });
    await page.getByRole("heading", { name: "Vindo do evento" }).waitFor();
    await win.settle("mcps_list", { value: fixtureAnswers().mcps_list });
    await page.getByText("1 de 1 MCP(s) habilitado(s).").waitFor();
    expect(await page.getByRole("heading", { name: "GitHub" }).count()).toBe(0);
    await win.close();
  });

  it("keeps a pasted redirect address until its login ends, and says why a login failed without a message", async () => {
    const win = await openWindow(browser, { held: ["mcp_oauth_start_login", "mcp_oauth_submit_redirect"] });
    // The redirect recovery waits 45 s for the browser: the page's clock is moved on instead.
    await win.page.clock.install();
    await win.open();
    const { page } = win;
    await page.getByRole("banner", { name: "Barra da janela" }).getByRole("button", { name: "Sua conta", exact: true }).click();
    await nav(page).getByRole("button", { name: "MCPs" }).click();
    const redirect = page.locator("#mcp-linear-login-redirect");
    const address = "http://127.0.0.1:33418/callback?code=abc&state=xyz";

    const waitForRecovery = async () => {
      await page.getByRole("button", { name: "Conectar Linear" }).click();
      await expect.poll(() => callsOf(win, "mcp_oauth_start_login")).toBeGreaterThan(0);
      await win.emit("mcp-oauth:login-progress", {
        mcpId: "linear",
        phase: "awaiting-authorization",
        authorizationUrl: "https://mcp.linear.app/authorize?client=oxlen",
        output: "",
      });
      await page.getByText("Esperando você autorizar no navegador. Deixe esta janela aberta até terminar.").waitFor();
      await page.clock.fastForward(45_000);
      await redirect.waitFor();
    };

    await waitForRecovery();
    await redirect.fill(address);
    await page.getByRole("button", { name: "Entregar endereço" }).click();
    await expect.poll(() => callsOf(win, "mcp_oauth_submit_redirect")).toBe(1);
    expect(await win.settle("mcp_oauth_submit_redirect", { value: { delivered: false } })).toBe(true);
    await page.getByRole("alert").getByText("Nenhum login estava esperando: o processo já tinha terminado. Comece de novo em Conectar.").waitFor();
    // Still there, to deliver again or to copy.
    expect(await redirect.inputValue()).toBe(address);

    // The login ends failed, with an empty message: the fixed text, and the address goes with the login.
    expect(await win.settle("mcp_oauth_start_login", { value: { outcome: "failed", message: "", cleanupFailed: false } })).toBe(true);
    await page.getByRole("alert").getByText("O login não foi concluído.", { exact: true }).waitFor();
    await redirect.waitFor({ state: "detached" });
    await waitForRecovery();
    expect(await redirect.inputValue()).toBe("");
    await win.close();
  });

  it("never shows a typed header value or credential again, on the page or on the server's card", async () => {
    const headerSecret = "s3cr3t-do-header";
    const credential = "  ghp_token-com-espacos  ";
    const installed = {
      ...only,
      id: "painel",
      name: "Painel",
      server: { transport: "http", url: "https://painel.example/mcp", headers: { Authorization: `Bearer ${headerSecret}` } },
    };
    const win = await openSection(
      {
        answers: {
          mcps_install: [installed],
          mcps_set_secret: { encryptionAvailable: true, states: [] },
        },
      },
      "MCPs",
    );
    const { page } = win;
    const consoleText: string[] = [];
    page.on("console", (message) => consoleText.push(message.text()));
    await page.getByRole("heading", { name: "GitHub" }).waitFor();

    // A stored credential: typed with blanks, sent as typed, then the field is empty again.
    const token = page.locator("#mcp-github-secret-github-token");
    expect(await token.getAttribute("type")).toBe("password");
    await token.fill(credential);
    await page.getByRole("button", { name: "Substituir Token do GitHub" }).click();
    await page.getByText("Credencial “Token do GitHub” guardada.").waitFor();
    expect(await token.inputValue()).toBe("");

    const form = page.getByRole("region", { name: "Instalar novo MCP" });
    await form.getByLabel("Identificador").fill("painel");
    await form.getByLabel("Nome", { exact: true }).fill("Painel");
    await form.getByLabel("Descrição").fill("Painel do time");
    await form.getByLabel("HTTP").check();
    await form.getByLabel("URL").fill("https://painel.example/mcp");
    await form.getByRole("button", { name: "Adicionar header" }).click();
    await form.locator("#mcps-install-header-1-key").fill("Authorization");
    const value = form.locator("#mcps-install-header-1-value");
    expect(await value.getAttribute("type")).toBe("password");
    await value.fill(`Bearer ${headerSecret}`);
    await form.getByRole("button", { name: "Instalar MCP" }).click();
    await form.getByText("MCP “Painel” instalado e habilitado.").waitFor();

    const calls = await win.calls();
    expect(calls.find((c) => c.command === "mcps_set_secret")?.args).toEqual({
      request: { mcpId: "github", secretId: "GITHUB_TOKEN", value: credential },
    });
    expect(calls.find((c) => c.command === "mcps_install")?.args).toEqual({
      request: {
        id: "painel",
        name: "Painel",
        description: "Painel do time",
        tags: [],
        server: { transport: "http", url: "https://painel.example/mcp", headers: { Authorization: `Bearer ${headerSecret}` } },
      },
    });
    const card = page.getByRole("article", { name: "Painel" });
    expect(await card.locator(".mcp-masked").allTextContents()).toEqual(["Authorization=••••••"]);
    const text = await page.locator("body").innerText();
    expect(text).not.toContain(headerSecret);
    expect(text).not.toContain("ghp_token");
    const values = await page.locator("input").evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).value));
    expect(values.join("\n")).not.toMatch(/s3cr3t|ghp_token/);
    expect(consoleText.join("\n")).not.toMatch(/s3cr3t|ghp_token/);
    await win.close();
  });
});

describe("appearance", () => {
  it("follows the system scheme live while \"Sistema\" is chosen, and moves with the keys", async () => {
    const win = await openSection({ colorScheme: "light" }, "Aparência");
    const { page } = win;
    const theme = () => page.locator("html").getAttribute("data-theme");
    const picker = page.getByRole("radiogroup", { name: "Tema" });
    expect(await theme()).toBe("light");
    const system = picker.getByRole("radio", { name: "Sistema, agora Claro" });
    expect(await system.getAttribute("aria-checked")).toBe("true");
    expect(await system.locator(".segmented-secondary").textContent()).toBe("Claro");
    await fullPanelScreenshot(win, "settings-appearance-light");

    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(theme).toBe("dark");
    expect(await picker.getByRole("radio", { name: "Sistema, agora Escuro" }).count()).toBe(1);

    await picker.getByRole("radio", { name: "Sistema, agora Escuro" }).focus();
    await page.keyboard.press("ArrowRight");
    expect(await picker.getByRole("radio", { name: "Escuro" }).getAttribute("aria-checked")).toBe("true");
    expect(await focusedText(page)).toBe("Escuro");
    await page.keyboard.press("ArrowRight");
    await expect.poll(theme).toBe("light");
    expect(await page.evaluate(() => localStorage.getItem("travik.theme.preference"))).toBe("light");
    await page.keyboard.press("End");
    expect(await focusedText(page)).toContain("Sistema");
    await expect.poll(theme).toBe("dark");
    await win.close();
  });

  it("shows the usage switch on and unavailable until the first answer, and keeps the user's choice when a save fails", async () => {
    const win = await openWindow(browser, {
      held: ["settings_get_quota_menu_bar_visible"],
      failures: { settings_set_quota_menu_bar_visible: { message: "settings:set-quota-menu-bar-visible: the travik core is unavailable: gone" } },
    });
    await win.open();
    const { page } = win;
    await page.getByRole("banner", { name: "Barra da janela" }).getByRole("button", { name: "Sua conta", exact: true }).click();
    await nav(page).getByRole("button", { name: "Aparência" }).click();
    const usage = page.getByRole("switch", { name: "Mostrar o uso na barra de menus" });
    expect([await usage.isChecked(), await usage.isDisabled()]).toEqual([true, true]);
    await win.settle("settings_get_quota_menu_bar_visible", { value: false });
    await expect.poll(() => usage.isEnabled()).toBe(true);
    expect(await usage.isChecked()).toBe(false);
    await usage.check();
    await page.getByRole("alert").getByText("settings:set-quota-menu-bar-visible: the travik core is unavailable: gone").waitFor();
    expect(await usage.isChecked()).toBe(true);
    await win.close();
  });
});

describe("media and the Qwen login", () => {
  it("puts the previous ticks back when a selection save fails", async () => {
    const win = await openSection(
      { failures: { openrouter_set_selection: { message: "openrouter:set-selection: the travik core is unavailable: gone" } } },
      "Mídia",
    );
    const { page } = win;
    await page.getByRole("heading", { name: "Modelos de vídeo" }).waitFor();
    const video = page.locator("#media-video-catalog");
    expect(await video.isVisible()).toBe(true);
    const veo = page.locator("#media-video-model-google-veo-4");
    await veo.click();
    await page
      .getByRole("alert")
      .getByText(
        "openrouter:set-selection: the travik core is unavailable: gone A marcação voltou ao que estava salvo. Tente marcar de novo.",
      )
      .waitFor();
    expect(await veo.isChecked()).toBe(false);
    expect(await page.locator("#media-readiness-video-detail").textContent()).toBe(
      "Vídeo não tem ferramenta local: sai sempre por API. A chave está válida, mas nenhum modelo de vídeo está marcado.",
    );
    const sent = (await win.calls()).find((c) => c.command === "openrouter_set_selection")?.args;
    expect(sent).toEqual({ request: { selection: { image: ["google/gemini-3.6-flash-image"], video: ["google/veo-4"] } } });
    await win.close();
  });

  it("lets only the latest of overlapping selection saves change the ticks", async () => {
    const win = await openSection({ held: ["openrouter_set_selection"] }, "Mídia");
    const { page } = win;
    await page.getByRole("heading", { name: "Modelos de vídeo" }).waitFor();
    const veo = page.locator("#media-video-model-google-veo-4");
    const sora = page.locator("#media-video-model-openai-sora-3");
    await veo.click();
    await sora.click();
    await expect.poll(() => callsOf(win, "openrouter_set_selection")).toBe(2);

    // The first tick's save fails after the second was sent: the screen keeps the second.
    expect(await win.settle("openrouter_set_selection", { error: { message: "openrouter:set-selection: gone" } })).toBe(true);
    expect(await win.settle("openrouter_set_selection", { value: { image: ["google/gemini-3.6-flash-image"], video: ["google/veo-4", "openai/sora-3"] } })).toBe(true);
    await expect.poll(() => page.locator("#media-readiness-video-detail").textContent()).toBe(
      "Vídeo não tem ferramenta local: sai sempre por API. 2 modelo(s) marcado(s), tentados na ordem escolhida.",
    );
    expect([await veo.isChecked(), await sora.isChecked()]).toEqual([true, true]);
    expect(await page.getByRole("alert").count()).toBe(0);
    await win.close();
  });

  it("offers Firefox's install when it is missing, and sends a pasted code trimmed, or nothing for blanks", async () => {
    const win = await openSection(
      { answers: { quota_qwen_store_access_token: { login: { status: "session-stored", expiresAt: null, profileName: "default", browser: "ready" }, outcome: "connected", message: "Código guardado." } } },
      "CLI config",
    );
    const { page } = win;
    const connect = page.getByRole("button", { name: "Reconectar o Qwen" });
    await connect.waitFor();
    expect(await connect.getAttribute("aria-disabled")).toBe("true");
    expect(await page.getByRole("button", { name: "Copiar o comando que instala o Firefox" }).count()).toBe(2);

    await page.getByText("Último recurso: colar o código de acesso à mão").click();
    const code = page.getByLabel("Código de acesso (access_token) da CLI da Alibaba");
    await code.fill("   ");
    await page.getByRole("button", { name: "Guardar o código" }).click();
    await page.getByText("Cole o código de acesso antes de guardar.").waitFor();
    expect(await code.getAttribute("aria-invalid")).toBe("true");
    expect((await win.calls()).some((c) => c.command === "quota_qwen_store_access_token")).toBe(false);

    await code.fill("  tok-123  ");
    await page.getByRole("button", { name: "Guardar o código" }).click();
    await page.getByText("Código guardado.").waitFor();
    expect(await code.inputValue()).toBe("");
    expect((await win.calls()).find((c) => c.command === "quota_qwen_store_access_token")?.args).toEqual({
      request: { accessToken: "tok-123" },
    });
    // The stored code's answer replaces the login state: the browser is ready now.
    expect(await page.getByRole("button", { name: "Reconectar o Qwen" }).getAttribute("aria-disabled")).toBe("false");
    const link = page.getByRole("link", { name: "issue 190 do repositório da CLI" });
    expect([await link.getAttribute("target"), await link.getAttribute("rel")]).toEqual(["_blank", "noreferrer noopener"]);
    await win.close();
  });
});
