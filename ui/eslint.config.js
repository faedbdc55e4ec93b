import { defineConfig, globalIgnores } from "eslint/config";
import { reactHooks, tseslint } from "travik-ui-lint";

// The page's lint: typescript-eslint's recommended rules and the React hooks rules over every TypeScript
// source, test and configuration file. The page's own code may not assert types: what it receives from the
// shell is checked with zod where it enters, and `as const` is the only assertion left.
export default defineConfig([
  globalIgnores(["sign-in-logo-animation/", "tools/lint/"]),
  {
    files: ["**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    rules: {
      // A leading "_" marks a parameter that is deliberately unused, as the TypeScript compiler reads it.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/**/*.test.ts"],
    rules: { "@typescript-eslint/consistent-type-assertions": ["error", { assertionStyle: "never" }] },
  },
]);
