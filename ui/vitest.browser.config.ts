import { defineConfig } from "vitest/config";

// The built pages in Debian's Chromium, driven through playwright-core. The global set-up builds the pages
// (unless TRAVIK_UI_DIST names a built folder) and serves them under the real content security policy.
export default defineConfig({
  test: {
    include: ["browser/**/*.test.ts"],
    environment: "node",
    // CTest hands the number of workers that fit the processors the suite declares (ui/CMakeLists.txt); run by
    // hand, Vitest's own default holds.
    maxWorkers: Number(process.env.TRAVIK_TEST_WORKERS) || undefined,
    globalSetup: ["browser/global-setup.ts"],
    testTimeout: 180_000,
    hookTimeout: 180_000,
    // Waits end on the event they wait for; the bound only matters when the page is broken or the machine
    // is very busy. The window's own actions and waits have the same bound (browser/harness.ts).
    expect: { poll: { timeout: 60_000, interval: 50 } },
  },
});
