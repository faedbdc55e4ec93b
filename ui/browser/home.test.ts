import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, openWindow } from "./harness";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser(["--disable-3d-apis"]);
});
afterAll(async () => {
  await browser?.close();
});

const folder = { folderPath: "/home/ana/projetos/novo", suggestedName: "novo", workspaceMode: "git-worktree" };
const created = {
  workstation: {
    id: "ws-novo",
    name: "novo",
    status: "active",
    folderPath: folder.folderPath,
    workspaceMode: "git-worktree",
    worktreeBranch: "travik/novo-1",
    baseBranch: "develop",
  },
};

describe("home and creation", () => {
  it("creates a workstation on a chosen folder; a creation that times out shows why and its late answer is ignored", async () => {
    const win = await openWindow(browser, { answers: { workstation_choose_folder: folder }, held: ["workstation_create"] });
    await win.open();
    const { page } = win;
    const home = page.getByRole("region", { name: "Início" });
    const create = home.getByRole("button", { name: "Criar workstation" });
    await expect.poll(() => create.isEnabled()).toBe(true);
    expect(await home.getByText("0 sessões encontradas.").count()).toBe(1);
    await create.click();

    const draft = page.locator(".shell-view-active .creation");
    await draft.getByRole("button", { name: "Escolher pasta do projeto…" }).click();
    const mode = draft.getByRole("status").filter({ hasText: "Projeto Git: worktree isolada" });
    expect(await mode.getAttribute("data-workspace-mode")).toBe("git-worktree");
    expect(await draft.getByRole("combobox", { name: "Perfil desta workstation" }).textContent()).toBe("The Best");
    const branch = draft.getByLabel("Branch de origem");
    expect(await branch.inputValue()).toBe("main");
    const confirm = draft.getByRole("button", { name: "Criar workstation" });
    await branch.fill("   ");
    expect(await confirm.isDisabled()).toBe(true);
    await branch.fill(" develop ");
    await win.screenshot("creation-confirm");

    await page.clock.install();
    await confirm.click();
    expect(await draft.getByRole("button", { name: "Criando…" }).getAttribute("aria-busy")).toBe("true");
    expect(await draft.getByText("Criando workstation, aguarde…").count()).toBe(1);
    await page.clock.runFor(130_000);
    await expect
      .poll(() => draft.getByRole("alert").textContent())
      .toBe("A criação não respondeu em 130 segundos. O processo principal pode estar sem resposta — tente novamente.");
    expect(await confirm.isEnabled()).toBe(true);
    // The late answer of the timed-out request changes nothing.
    expect(await win.settle("workstation_create", { value: created })).toBe(true);
    await page.clock.runFor(1000);
    expect(await draft.count()).toBe(1);
    expect(await page.locator(".shell-view-active .workstation-grid").count()).toBe(0);

    await confirm.click();
    await expect.poll(() => win.settle("workstation_create", { value: created })).toBe(true);
    await expect.poll(() => page.locator(".shell-view-active .workstation-workspace-chip").textContent()).toBe("travik/novo-1 · origem develop");
    expect(await page.locator(".shell-view-active").getAttribute("aria-label")).toBe("novo");
    const requests = (await win.calls()).filter((c) => c.command === "workstation_create").map((c) => c.args);
    expect(requests).toEqual([
      { request: { folderPath: folder.folderPath, baseBranch: "develop", profileId: "best" } },
      { request: { folderPath: folder.folderPath, baseBranch: "develop", profileId: "best" } },
    ]);
    expect((await win.calls()).some((c) => c.command === "terminal_list" && JSON.stringify(c.args) === '{"request":{"workstationId":"ws-novo"}}')).toBe(true);
    await win.close();
  });

  it("with no CLI installed, says so, shows where it searched, and keeps creating and resuming closed", async () => {
    const missing = ["claude", "codex", "kimi", "grok", "opencode", "cursor", "antigravity", "qwen"].map((cliId) => ({
      cliId,
      usable: false,
      steps: [{ id: "binary", state: "failed", detail: "não encontrado", action: null }],
      status: { id: cliId, installed: false, version: null },
    }));
    const session = {
      sessionId: "s-1",
      workstationName: "boreal",
      restorable: true,
      restoreState: { kind: "restorable" },
      journalResumability: "resumable",
      worktreeIssue: null,
      workspaceMode: "git-worktree",
      worktreeAvailability: "available",
      folderPath: "/home/ana/projetos/boreal",
      worktreePath: "/home/ana/.travik/wt/boreal-3",
      branchName: "travik/boreal-3",
      lastEventAt: "ontem",
      panelCount: 3,
      unreadReportCount: 2,
      journalIssueCount: 0,
    };
    const win = await openWindow(browser, { answers: { cli_validate: missing, workstation_list_sessions: [session] } });
    await win.open();
    const { page } = win;
    const home = page.getByRole("region", { name: "Início" });
    await home.getByText("Nenhum CLI de IA foi encontrado nesta máquina.").waitFor();
    expect(await home.locator("#cli-availability-detail").textContent()).toContain("Procuramos pelos binários claude, codex");
    const create = home.getByRole("button", { name: "Criar workstation" });
    expect(await create.isDisabled()).toBe(true);
    expect(await create.getAttribute("aria-describedby")).toBe("cli-availability-detail");
    const resume = home.getByRole("button", { name: "Retomar workstation boreal e iniciar os CLIs" });
    expect(await resume.isDisabled()).toBe(true);
    expect(await resume.getAttribute("aria-describedby")).toBe("restorable-sessions-notice cli-availability-detail");
    const card = home.locator(".home-session");
    expect(await card.getByText("Sem atividade registrada").count()).toBe(1);
    expect(await card.getByText("2 reports não lidos").getAttribute("data-highlight")).toBe("true");
    expect(await home.getByText("Verificando os CLIs instalados...").count()).toBe(0);

    const searched = home.getByRole("button", { name: "Onde o app procurou (4)" });
    expect(await searched.getAttribute("aria-expanded")).toBe("false");
    await searched.click();
    expect(await home.locator("#home-searched-directories li").allTextContents()).toEqual([
      "/usr/local/bin",
      "/usr/bin",
      "/bin",
      "/home/ana/.local/bin",
    ]);
    await win.screenshot("home-no-cli");
    await win.close();
  });
});
