import { describe, expect, it } from "vitest";
import { themeOptionForKey } from "./theme-options";

describe("theme picker keys", () => {
  it.each([
    ["system", "ArrowRight", "dark"],
    ["dark", "ArrowLeft", "system"],
    ["dark", "ArrowDown", "light"],
    ["light", "ArrowUp", "dark"],
    ["light", "End", "system"],
    ["system", "Home", "dark"],
    ["dark", "Tab", null],
  ] as const)("%s with %s selects %s", (current, key, next) => {
    expect(themeOptionForKey(current, key)).toBe(next);
  });
});
