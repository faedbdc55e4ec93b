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

const sidebar = (page: Page) => page.getByRole("navigation", { name: "Navegação de workstations" });
const rowNames = (page: Page) =>
  sidebar(page).getByRole("list", { name: "Workstations" }).locator(".shell-sidebar-item-name").allTextContents();
const row = (page: Page, name: string) => sidebar(page).locator(`.shell-sidebar-item[data-view-key='ws-${name}']`);

function today(): string {
  const now = new Date();
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** A report whose day is today, so the cost card has something to sum. */
function todayReport() {
  const totals = (costUsd: number | null) => ({
    taskCount: 1,
    agentCount: 1,
    commitCount: 0,
    inputTokens: 0,
    cachedInputTokens: 0,
    outputTokens: 0,
    totalTokens: 0,
    elapsedSeconds: 0,
    costUsd,
    unpricedTaskCount: costUsd === null ? 1 : 0,
  });
  const request = (hour: number, costUsd: number | null) => ({
    requestId: `r-${hour}`,
    requestedAt: `${today()}T${String(hour).padStart(2, "0")}:00:00`,
    summary: "",
    totals: totals(costUsd),
    tasks: [
      {
        taskId: `t-${hour}`,
        panelName: "maestro",
        outcome: "completed",
        text: "",
        elapsedSeconds: 600,
        inputTokens: 0,
        cachedInputTokens: 0,
        outputTokens: 0,
        totalTokens: 41_500,
        costUsd,
        models: [],
        commits: [],
      },
    ],
  });
  return {
    projectKey: "atlas",
    days: [{ day: today(), totals: totals(1.2), requests: [request(9, 0.42), request(10, 1.1), request(11, null), request(12, 0.65)] }],
  };
}

const descriptor = (id: string, status: string, workstationId: string) => ({
  id,
  name: id,
  role: "subagent",
  cliId: "claude",
  status,
  workstationId,
  ready: true,
  awaitingHuman: false,
});

describe("work window", () => {
  it.each(["dark", "light"] as const)(
    "shows the active workstations in list order with Início current (%s theme)",
    async (theme) => {
      const win = await openWindow(browser, {
        colorScheme: "dark",
        localStorage: theme === "light" ? { "travik.theme.preference": "light" } : {},
        terminals: [
          descriptor("terminal-1", "running", "ws-atlas"),
          descriptor("terminal-2", "idle", "ws-cobalto"),
          descriptor("terminal-3", "running", "ws-cobalto"),
          descriptor("terminal-4", "exited", "ws-cobalto"),
        ],
        answers: {
          project_history_projects: [
            { folderPath: "/home/ana/projetos/atlas", name: "atlas", kind: "git", lastActivityAt: null, totals: { elapsedSeconds: 2400, totalTokens: 166_000, costUsd: 2.17 } },
          ],
          project_history_report: todayReport(),
        },
      });
      await win.open();
      const { page } = win;
      await expect.poll(() => rowNames(page)).toEqual(["atlas", "cobalto"]);
      expect(await sidebar(page).getByRole("button", { name: "Início" }).getAttribute("aria-current")).toBe("page");
      expect(await row(page, "atlas").getAttribute("aria-current")).toBeNull();
      expect(await page.locator("html").getAttribute("data-theme")).toBe(theme);
      expect(await page.locator("section[aria-label='Início']").isVisible()).toBe(true);
      expect(await page.locator("section[aria-label='atlas']").isHidden()).toBe(true);

      // Activity from the terminal list: cobalto has two counted panels and one needs the user.
      await expect.poll(() => row(page, "cobalto").locator(".shell-sidebar-count").getAttribute("aria-label")).toBe("2 painéis ativos");
      expect(await row(page, "cobalto").locator(".shell-sidebar-pulse").getAttribute("class")).toContain("shell-sidebar-pulse-waiting");
      expect(await row(page, "atlas").getAttribute("aria-busy")).toBe("true");

      // Today's cost, from today's tasks of every project.
      const card = page.getByRole("region", { name: "Custo de hoje" });
      await expect.poll(() => card.locator(".shell-cost-value").textContent()).toBe("$2.1700");
      expect(await card.getByRole("img").getAttribute("aria-label")).toBe(
        "Gasto das últimas rodadas de hoje: $0.4200, $1.1000, —, $0.6500",
      );
      expect(await card.locator(".shell-cost-summary").textContent()).toBe("166,0k tokens · 3 agentes ativos · 1 sem preço");

      // The title bar: build badge, version-less avatar letter, no workspace pill on the home.
      const titleBar = page.getByRole("banner", { name: "Barra da janela" });
      expect(await titleBar.locator(".shell-build-badge").textContent()).toBe("dev");
      await expect.poll(() => titleBar.getByRole("button", { name: "Sua conta", exact: true }).textContent()).toBe("A");
      expect(await titleBar.getByRole("group", { name: "Workspace ativo" }).count()).toBe(0);

      await page.getByRole("heading", { name: "Projetos com histórico" }).waitFor();
      await page.evaluate(() => document.fonts.ready);
      await win.screenshot(`work-window-${theme}`);
      await win.close();
    },
  );

  it("toggles the sidebar with Control+B, keeps it across a reload, and leaves the key to a terminal", async () => {
    const win = await openWindow(browser);
    await win.open();
    const { page } = win;
    const shell = page.locator(".shell");
    const toggle = page.getByRole("button", { name: /barra lateral/ });
    await shell.waitFor();
    expect(await shell.getAttribute("data-sidebar-collapsed")).toBe("false");
    expect(await toggle.getAttribute("aria-label")).toBe("Recolher barra lateral (Ctrl+B)");
    expect(await toggle.getAttribute("aria-keyshortcuts")).toBe("Control+B");

    await page.keyboard.press("Control+b");
    expect(await shell.getAttribute("data-sidebar-collapsed")).toBe("true");
    expect(await toggle.getAttribute("aria-expanded")).toBe("false");
    expect(await toggle.getAttribute("aria-label")).toBe("Expandir barra lateral (Ctrl+B)");
    expect(await page.evaluate(() => localStorage.getItem("travik.sidebar.collapsed"))).toBe("collapsed");
    await win.screenshot("work-window-collapsed");

    await page.reload();
    await shell.waitFor();
    expect(await shell.getAttribute("data-sidebar-collapsed")).toBe("true");

    // A terminal's viewport keeps Control+B for the program running in it.
    await page.evaluate(() => {
      const viewport = document.createElement("div");
      viewport.className = "terminal-pane-viewport";
      const input = document.createElement("textarea");
      input.setAttribute("aria-label", "Entrada do terminal");
      input.addEventListener("keydown", (event) => {
        if (event.ctrlKey && event.key === "b" && !event.defaultPrevented) {
          input.dataset.received = String(Number(input.dataset.received ?? "0") + 1);
        }
      });
      viewport.append(input);
      document.querySelector(".shell-content")!.append(viewport);
      input.focus();
    });
    await page.keyboard.press("Control+b");
    expect(await shell.getAttribute("data-sidebar-collapsed")).toBe("true");
    expect(await page.getByLabel("Entrada do terminal").getAttribute("data-received")).toBe("1");

    await toggle.focus();
    await page.keyboard.press("Control+b");
    expect(await shell.getAttribute("data-sidebar-collapsed")).toBe("false");
    expect(await page.evaluate(() => localStorage.getItem("travik.sidebar.collapsed"))).toBe("expanded");
    await win.close();
  });

  it("follows terminal and workstation events through the real bridge", async () => {
    const win = await openWindow(browser);
    await win.open();
    const { page } = win;
    await expect.poll(() => rowNames(page)).toEqual(["atlas", "cobalto"]);
    const count = row(page, "atlas").locator(".shell-sidebar-count");

    await win.emit("terminal:status", { descriptor: descriptor("terminal-7", "running", "ws-atlas") });
    await expect.poll(() => count.getAttribute("aria-label")).toBe("1 painel ativo");

    // An exit is held until the stream has delivered the terminal's last output and its end.
    await win.emit("terminal:status", { descriptor: descriptor("terminal-7", "exited", "ws-atlas") });
    await win.push([{ kind: "data", terminalId: "terminal-7", workstationId: "ws-atlas", offset: 0, data: "bye\r\n" }]);
    await expect.poll(() => win.calls().then((calls) => calls.filter((c) => c.command === "terminal_stream_read").length)).toBeGreaterThan(1);
    expect(await count.count()).toBe(1);
    await win.push([{ kind: "exited", terminalId: "terminal-7", workstationId: "ws-atlas", offset: 5 }]);
    await expect.poll(() => count.count()).toBe(0);

    // A workstation that closes while it is shown sends the window home.
    await row(page, "cobalto").click();
    expect(await row(page, "cobalto").getAttribute("aria-current")).toBe("page");
    const pill = page.getByRole("group", { name: "Workspace ativo" });
    expect(await pill.textContent()).toBe("cobalto/home/ana/notas/cobalto");
    await win.emit("workstation:status", { workstation: { id: "ws-cobalto", name: "cobalto", status: "closed" } });
    await expect.poll(() => rowNames(page)).toEqual(["atlas"]);
    expect(await sidebar(page).getByRole("button", { name: "Início" }).getAttribute("aria-current")).toBe("page");
    expect(await pill.count()).toBe(0);

    const calls = await win.calls();
    expect(calls.filter((c) => c.command === "terminal_stream_open")).toHaveLength(1);
    // The frame lists every terminal; each workstation's grid lists its own.
    expect(calls.filter((c) => c.command === "terminal_list").map((c) => c.args)).toContainEqual({ request: null });
    expect(calls.filter((c) => c.command === "terminal_list").map((c) => c.args)).toContainEqual({ request: { workstationId: "ws-atlas" } });
    await win.close();
  });

  it("opens settings sections and the account page from the title bar", async () => {
    const win = await openWindow(browser);
    await win.open();
    const { page } = win;
    const gear = page.getByRole("button", { name: "Configurações" });
    await gear.focus();
    await page.keyboard.press("ArrowDown");
    const menu = page.getByRole("menu", { name: "Configurações" });
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Abrir Configurações");
    expect(await menu.getByRole("menuitem").allTextContents()).toEqual([
      "Abrir Configurações",
      "Model leaderboard",
      "CLI config",
      "Skills",
      "MCPs",
      "Mídia",
      "Voice",
      "Aparência",
      "Sair da conta",
    ]);
    await page.keyboard.press("ArrowUp");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Sair da conta");
    await page.keyboard.press("Escape");
    expect(await menu.count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Configurações");

    await page.keyboard.press("Enter");
    await menu.getByRole("menuitem", { name: "Skills" }).click();
    expect(await page.getByRole("button", { name: "Configurações: Skills" }).getAttribute("data-open-page")).toBe("true");
    expect(await page.evaluate(() => sessionStorage.getItem("travik.settings.section"))).toBe("settings-skills");

    const titleBar = page.getByRole("banner", { name: "Barra da janela" });
    await titleBar.getByRole("button", { name: "Sua conta", exact: true }).click();
    const account = page.getByRole("region", { name: "Sua conta" });
    await account.getByText("ana.livia@example.com").waitFor();
    expect(await account.getByText("Não informado", { exact: true }).count()).toBe(1);
    expect(await titleBar.getByRole("button", { name: "Sua conta", exact: true }).getAttribute("aria-current")).toBe("page");

    await account.getByRole("button", { name: "Sair da conta" }).click();
    await expect.poll(() => win.calls().then((calls) => calls.some((c) => c.command === "auth_sign_out"))).toBe(true);
    await win.close();
  });
});
