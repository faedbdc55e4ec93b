import { describe, expect, it } from "vitest";
import { buildProfileLine, compactScene, logoTheme, sceneHeight, type SignInEnvironment } from "./model";

const env = (appEnvironment: string, apiBaseUrl: string | null): SignInEnvironment => ({
  mode: "normal",
  appEnvironment,
  apiBaseUrl,
  configurationFilePath: "/x/server.json",
});

describe("sign-in window", () => {
  it.each([
    [env("production", "https://api.oxlen.example"), null],
    [env("development", null), "Build de desenvolvimento"],
    [env("release", "https://api.oxlen.example"), "Build de teste — fala com https://api.oxlen.example"],
    [env("staging", null), null],
  ])("%o has the profile line %j", (environment, line) => {
    expect(buildProfileLine(environment)).toBe(line);
  });

  it.each([
    [{ state: "signed-out", failure: null }, false],
    [{ state: "signed-out", failure: { message: "x" } }, true],
    [{ state: "signing-in", failure: null }, true],
    [{ state: "signed-in", failure: null }, true],
  ])("%o compacts the scene: %s", (snapshot, compact) => {
    expect(compactScene(snapshot)).toBe(compact);
  });

  it.each([
    [false, 900, 414],
    [false, 740, 299],
    [true, 900, 207],
  ])("compact %s in a window %d tall gives a box %d tall", (compact, height, box) => {
    expect(sceneHeight(compact, height)).toBe(box);
  });

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    [null, "dark"],
    ["system", "dark"],
  ])("data-theme %j frames the %s logo", (attribute, theme) => expect(logoTheme(attribute)).toBe(theme));
});
