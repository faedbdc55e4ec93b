import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { serveBuiltPages } from "./server";

declare module "vitest" {
  export interface ProvidedContext {
    pagesUrl: string;
  }
}

const uiDir = fileURLToPath(new URL("..", import.meta.url));

/**
 * Builds the pages into a temporary folder (or takes the folder TRAVIK_UI_DIST names) and serves them for
 * the whole run.
 */
export default async function setup(project: TestProject) {
  let distDir = process.env.TRAVIK_UI_DIST ?? "";
  let temporary: string | null = null;
  if (distDir === "") {
    temporary = mkdtempSync(join(tmpdir(), "travik-ui-pages-"));
    distDir = temporary;
    const { build } = await import("vite");
    // The test runner sets NODE_ENV to "test"; the pages must be built as the application ships them.
    const runnerEnv = process.env.NODE_ENV;
    process.env.NODE_ENV = "production";
    try {
      await build({ root: uiDir, mode: "production", logLevel: "warn", build: { outDir: distDir, emptyOutDir: true } });
    } finally {
      process.env.NODE_ENV = runnerEnv;
    }
  }
  const server = await serveBuiltPages(distDir);
  project.provide("pagesUrl", server.url);
  return async () => {
    await server.close();
    if (temporary !== null) rmSync(temporary, { recursive: true, force: true });
  };
}
