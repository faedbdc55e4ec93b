import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, openWindow, terminalDescriptor, type AppWindow } from "./harness";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const team = [
  terminalDescriptor("terminal-1", "maestro", "orchestrator", { usage: { totalTokens: 48_000, totalCostUsd: 0.4 } }),
  terminalDescriptor("terminal-2", "revisor", "subagent", { status: "idle", usage: { totalTokens: 21_500, totalCostUsd: 0.2 } }),
];
const tasks = [
  { panelId: "p-1", terminalId: "terminal-1", panelName: "maestro", task: { line: "Dividindo a migração em três partes", full: "" }, report: null },
  { panelId: "p-2", terminalId: "terminal-2", panelName: "revisor", task: null, report: { line: "Revisão do schema pronta", full: "" } },
];
const advice = {
  adviceId: "a-1",
  workstationId: null,
  level: "warning",
  summary: "Claude Code passou de 80% da janela de 5 h.",
  panels: [{ name: "revisor" }],
  suggestion: { cliId: "codex", model: "gpt-5.5", effort: "high", reason: "Mesma categoria, cota folgada." },
};
const unavailable = (channel: string) => ({ error: { message: `${channel}: the travik core is unavailable: boom` } });

const rail = (page: Page) => page.getByRole("complementary", { name: "Faixa de regência" });
const callsOf = async (win: AppWindow, command: string) => (await win.calls()).filter((c) => c.command === command).length;

/**
 * Fails every read of `command` the page sends, its cache's retries included, until `failed` says the page
 * shows the failure; the calls are held, so each one is failed as it comes.
 */
async function failReads(win: AppWindow, command: string, channel: string, failed: () => Promise<boolean>) {
  await expect
    .poll(
      async () => {
        while (await win.settle(command, unavailable(channel)));
        return failed();
      },
      { timeout: 40_000, message: `the page never showed the failure of ${command}` },
    )
    .toBe(true);
}

interface GuardCase {
  name: string;
  command: string;
  channel: string;
  answer: unknown;
  /** The console lines the failure writes. */
  console: RegExp[];
  region: (page: Page) => Locator;
  /** What the region shows once the read succeeds. */
  shown: (region: Locator) => Promise<string | null>;
  expected: string;
}

const guards: GuardCase[] = [
  {
    name: "the conductor rail reads the panel tasks",
    command: "panel_task_list",
    channel: "panel-task:list",
    answer: tasks,
    console: [/Erro ao ler o que cada painel está fazendo/],
    region: rail,
    shown: (region) => region.locator(".conductor-rail-work").first().textContent(),
    expected: "Dividindo a migração em três partes",
  },
  {
    name: "the cost card sums today",
    command: "project_history_projects",
    channel: "project-history:projects",
    answer: [],
    // The home's history reads the same project list and reports its own failure.
    console: [/Erro ao somar o custo de hoje/, /Erro ao renderizar o histórico do projeto/],
    region: (page) => page.getByRole("region", { name: "Custo de hoje" }),
    shown: (region) => region.locator(".shell-cost-value").textContent(),
    expected: "—",
  },
];

describe("failure guards of the work window", () => {
  it.each(guards)("$name again when its retry is pressed", async (guard) => {
    const win = await openWindow(browser, {
      terminals: team,
      held: [guard.command],
      expectedConsoleErrors: [...guard.console, /the travik core is unavailable/],
    });
    await win.open();
    const { page } = win;
    await page.locator(".shell-sidebar-item[data-view-key='ws-atlas']").click();
    const region = guard.region(page);
    const alert = region.getByRole("alert");
    await failReads(win, guard.command, guard.channel, () => alert.isVisible());
    await page.evaluate(() => document.fonts.ready);
    if (guard.command === "panel_task_list") await win.screenshot("rail-tasks-failed");

    const before = await callsOf(win, guard.command);
    await alert.getByRole("button", { name: "Tentar de novo" }).click();
    await expect.poll(() => callsOf(win, guard.command), { message: `no new ${guard.command} after the retry` }).toBeGreaterThan(before);
    expect(await win.settle(guard.command, { value: guard.answer })).toBe(true);
    await expect.poll(() => guard.shown(region)).toBe(guard.expected);
    expect(await alert.count()).toBe(0);
    if (guard.command === "panel_task_list") await win.screenshot("rail-tasks-read-again");
    await win.close();
  });

  it("reads the model switch advice again when the rail is built again", async () => {
    const win = await openWindow(browser, {
      terminals: team,
      held: ["model_switch_list"],
      expectedConsoleErrors: [/Erro ao ler os avisos de troca de modelo/, /the travik core is unavailable/],
    });
    await win.open();
    const { page } = win;
    await page.locator(".shell-sidebar-item[data-view-key='ws-atlas']").click();
    await rail(page).waitFor();
    const consoleLines: string[] = [];
    page.on("console", (message) => consoleLines.push(message.text()));
    await failReads(win, "model_switch_list", "model-switch:list", async () =>
      consoleLines.some((line) => line.includes("Erro ao ler os avisos de troca de modelo")),
    );
    expect(await rail(page).getByRole("heading", { name: "Cota · vale trocar" }).count()).toBe(0);

    // Collapsing the sidebar takes the rail away; expanding it builds the rail again.
    const before = await callsOf(win, "model_switch_list");
    await page.keyboard.press("Control+b");
    await expect.poll(() => rail(page).count()).toBe(0);
    await page.keyboard.press("Control+b");
    await expect.poll(() => callsOf(win, "model_switch_list"), { message: "the rebuilt rail did not read the advice" }).toBeGreaterThan(before);
    expect(await win.settle("model_switch_list", { value: [advice] })).toBe(true);
    await expect
      .poll(() => rail(page).locator(".conductor-rail-advice-suggestion").textContent())
      .toBe("Sugestão: codex · gpt-5.5 (high)");
    await win.close();
  });
});
