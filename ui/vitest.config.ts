import { defineConfig } from "vitest/config";

// Pure rules of the page: no browser, no build.
export default defineConfig({
  test: {
    include: ["src/**/*.test.ts", "tests/**/*.test.ts", "tools/*.test.ts"],
    environment: "node",
  },
});
