import { defineConfig } from "vitest/config";
import { generatedAlias } from "./tools/build-folder.ts";

// Pure rules of the page: no browser, no build.
export default defineConfig({
  resolve: { alias: generatedAlias },
  test: {
    include: ["src/**/*.test.ts", "tests/**/*.test.ts", "tools/*.test.ts"],
    environment: "node",
    // CTest hands the number of workers that fit the processors the suite declares (ui/CMakeLists.txt); run by
    // hand, Vitest's own default holds.
    maxWorkers: Number(process.env.TRAVIK_TEST_WORKERS) || undefined,
  },
});
