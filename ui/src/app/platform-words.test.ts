import { describe, expect, it } from "vitest";

// Every texts module of the page, with every text it can produce.
const modules = import.meta.glob<Record<string, unknown>>("../**/texts.ts", { eager: true });

/** The texts reachable from a value: its strings, and what its functions give for sample arguments. */
function textsOf(value: unknown, seen = new Set<unknown>()): string[] {
  if (typeof value === "string") return [value];
  if (value === null || typeof value !== "object" && typeof value !== "function") return [];
  if (seen.has(value)) return [];
  seen.add(value);
  if (typeof value === "function") {
    for (const sample of ["x", 1, ["x"]]) {
      try {
        return textsOf(value(sample, sample, sample, sample), seen);
      } catch {
        // Not a text of this kind of argument: the next sample.
      }
    }
    return [];
  }
  return Object.values(value).flatMap((inner) => textsOf(inner, seen));
}

// What exists only on macOS: the system and its machines, its settings app, the keychain, the file browser,
// the package tool, the launch service, and the command and option keys.
const MAC_ONLY = [/\bmacOS\b/, /\bMac\b/, /\bAjustes >/, /Keychain/, /Finder/, /\bbrew\b/, /SMAppService/, /⌘/, /\bCommand\b/, /\bOption\b/];

describe("texts of the page on Linux", () => {
  it.each(Object.keys(modules))("%s names nothing that exists only on macOS", (path) => {
    const texts = textsOf(modules[path]);
    expect(texts.length).toBeGreaterThan(0);
    expect(texts.filter((text) => MAC_ONLY.some((word) => word.test(text)))).toEqual([]);
  });
});
