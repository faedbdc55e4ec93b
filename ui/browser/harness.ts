import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { expect, inject } from "vitest";
import { uiBuildFolder } from "../tools/build-folder.ts";
import { commandTablePath } from "../tools/generate-command-table.ts";
import { installFakeHost, type FakeCall, type FakeHostConfig } from "./fake-host";

const repoRoot = fileURLToPath(new URL("../..", import.meta.url));
const fixturesDir = join(repoRoot, "standin-core/fixtures/ipc");

/** Where screenshots go: the folder CTest names, else the build folder's. */
export const outputDir = process.env.TRAVIK_UI_TEST_OUTPUT ?? join(uiBuildFolder, "test-output");

/** The answers of the stand-in core's fixture files, by command name. */
export function fixtureAnswers(): Record<string, unknown> {
  const answers: Record<string, unknown> = {};
  for (const file of readdirSync(fixturesDir)) {
    if (!file.endsWith(".json")) continue;
    answers[file.slice(0, -".json".length)] = JSON.parse(readFileSync(join(fixturesDir, file), "utf8"));
  }
  return answers;
}

function commandTable(): FakeHostConfig["commands"] {
  const table: FakeHostConfig["commands"] = {};
  const entries = JSON.parse(readFileSync(commandTablePath, "utf8")).commands as Array<{
    name: string;
    argument: string | null;
    channel?: string;
  }>;
  for (const entry of entries) table[entry.name] = { argument: entry.argument, channel: entry.channel };
  return table;
}

// Debian's Chromium, headless, with nothing that reaches the network on its own.
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** Launches Chromium with a new, empty profile of its own; `extraFlags` go after the usual ones. */
export function launchBrowser(extraFlags: readonly string[] = []): Promise<Browser> {
  return chromium.launch({ executablePath: "/usr/bin/chromium", args: [...CHROMIUM_FLAGS, ...extraFlags], headless: true });
}

/** A terminal as the shell describes it: a ready Claude Code terminal running in atlas, unless `extra` says otherwise. */
export function terminalDescriptor(id: string, name: string, role: string, extra: Record<string, unknown> = {}) {
  return { id, name, role, cliId: "claude", status: "running", workstationId: "ws-atlas", ready: true, awaitingHuman: false, ...extra };
}

export interface WindowOptions {
  query?: string;
  windowLabel?: string;
  answers?: Record<string, unknown>;
  failures?: Record<string, unknown>;
  terminals?: unknown[];
  backlogs?: FakeHostConfig["backlogs"];
  held?: string[];
  localStorage?: Record<string, string>;
  colorScheme?: "dark" | "light";
  /** Whether the page is told to reduce motion (it is, unless a test watches something move). */
  reducedMotion?: "reduce" | "no-preference";
  /** Console errors the test provokes on purpose: each pattern excuses the errors it matches. */
  expectedConsoleErrors?: RegExp[];
}

export interface AppWindow {
  page: Page;
  context: BrowserContext;
  /** Console errors, uncaught errors, policy violations and failed requests seen so far. */
  problems: string[];
  open(query?: string): Promise<void>;
  calls(): Promise<FakeCall[]>;
  emit(event: string, payload: unknown): Promise<void>;
  push(items: unknown[]): Promise<void>;
  /** Answers or fails the oldest held call of a command; false when none waits. */
  settle(command: string, outcome: { value?: unknown; error?: unknown }): Promise<boolean>;
  /** Whether the page listens to `event` right now. */
  listening(event: string): Promise<boolean>;
  screenshot(name: string): Promise<string>;
  /** Fails the test on any console error or policy violation, then closes the window. */
  close(): Promise<void>;
}

/** Opens one application window over the fake host object, in a fresh browser context. */
export async function openWindow(browser: Browser, options: WindowOptions = {}): Promise<AppWindow> {
  const context = await browser.newContext({
    viewport: { width: 1440, height: 900 },
    colorScheme: options.colorScheme ?? "dark",
    reducedMotion: options.reducedMotion ?? "reduce",
    locale: "pt-BR",
  });
  const config: FakeHostConfig = {
    windowLabel: options.windowLabel ?? "main",
    commands: commandTable(),
    answers: { ...fixtureAnswers(), ...options.answers },
    failures: options.failures ?? {},
    terminals: options.terminals ?? [],
    backlogs: options.backlogs ?? {},
    held: options.held ?? [],
    localStorage: options.localStorage ?? {},
  };
  // Playwright's own actions and waits (a click, a locator's waitFor) get the bound the suite's polls have
  // (vitest.browser.config.ts), not Playwright's 30 s.
  context.setDefaultTimeout(60_000);
  await context.addInitScript(installFakeHost, config);
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("console", (message) => {
    if (message.type() !== "error") return;
    const text = message.text();
    if (!(options.expectedConsoleErrors ?? []).some((pattern) => pattern.test(text))) problems.push(`console error: ${text}`);
  });
  page.on("pageerror", (error) => problems.push(`uncaught: ${error.message}`));
  page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()}`));
  page.on("response", (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });

  const baseUrl = inject("pagesUrl");
  return {
    page,
    context,
    problems,
    async open(query = options.query ?? "") {
      await page.goto(`${baseUrl}/index.html${query}`);
    },
    calls: () => page.evaluate(() => (window as unknown as { __travikFake: FakeApi }).__travikFake.calls),
    emit: (event, payload) =>
      page.evaluate(([e, p]) => (window as unknown as { __travikFake: FakeApi }).__travikFake.emit(e, p), [event, payload] as const),
    push: (items) => page.evaluate((i) => (window as unknown as { __travikFake: FakeApi }).__travikFake.push(i), items),
    settle: (command, outcome) =>
      page.evaluate(([c, o]) => (window as unknown as { __travikFake: FakeApi }).__travikFake.settle(c, o), [command, outcome] as const),
    listening: (event) => page.evaluate((e) => (window as unknown as { __travikFake: FakeApi }).__travikFake.listening(e), event),
    async screenshot(name) {
      mkdirSync(outputDir, { recursive: true });
      const path = join(outputDir, `${name}.png`);
      await page.screenshot({ path });
      return path;
    },
    async close() {
      const violations = await page
        .evaluate(() => (window as unknown as { __travikFake: FakeApi }).__travikFake.violations)
        .catch(() => [] as string[]);
      // What the page did up to now counts; a load that closing the window cuts short (the sign-in window's
      // logo frame, say) does not.
      const seen = [...problems];
      await context.close();
      expect([...seen, ...violations.map((v) => `policy violation: ${v}`)]).toEqual([]);
    },
  };
}

interface FakeApi {
  calls: FakeCall[];
  violations: string[];
  emit(event: string, payload: unknown): void;
  push(items: unknown[]): void;
  settle(command: string, outcome: { value?: unknown; error?: unknown }): boolean;
  listening(event: string): boolean;
}
