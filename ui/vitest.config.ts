import { defineConfig } from "vitest/config";
import { generatedAlias } from "./tools/build-folder.ts";

// Pure rules of the page: no browser, no build.
export default defineConfig({
  resolve: { alias: generatedAlias },
  test: {
    include: ["src/**/*.test.ts", "tests/**/*.test.ts", "tools/*.test.ts"],
    environment: "node",
  },
});
