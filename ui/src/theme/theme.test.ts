import { describe, expect, it } from "vitest";
import { parseOfficeAnimation, parseThemePreference, resolveTheme, type ThemePreference } from "./theme";

describe("theme preference", () => {
  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["system", "system"],
    ["blue", "system"],
    ["", "system"],
    [null, "system"],
  ])("stored %j counts as %s", (stored, preference) => {
    expect(parseThemePreference(stored)).toBe(preference);
  });

  const dark = () => ({ matches: true });
  const light = () => ({ matches: false });
  it.each<[ThemePreference, ((query: string) => { matches: boolean }) | undefined, string]>([
    ["system", dark, "dark"],
    ["system", light, "light"],
    ["system", undefined, "dark"],
    ["light", dark, "light"],
    ["dark", light, "dark"],
  ])("%s with the system scheme %# resolves to %s", (preference, matchMedia, resolved) => {
    expect(resolveTheme(preference, matchMedia)).toBe(resolved);
  });

  it("treats a media query that throws as dark", () => {
    expect(
      resolveTheme("system", () => {
        throw new Error("no media");
      }),
    ).toBe("dark");
  });
});

describe("office animation preference", () => {
  it.each([
    ["frozen", false],
    ["animated", true],
    ["", true],
    ["Frozen", true],
    [null, true],
  ])("stored %j animates: %s", (stored, animated) => {
    expect(parseOfficeAnimation(stored)).toBe(animated);
  });
});
