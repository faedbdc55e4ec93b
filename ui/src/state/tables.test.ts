import { describe, expect, it } from "vitest";
import { describePanelModel, modelFullName, modelShortLabel } from "../catalogue/model-identity";
import { activityDescription, linkErrorText } from "../pane/pane-model";
import { paneTexts } from "../pane/texts";
import { cliConfigTexts } from "../settings/cli-config/texts";
import { allowedModelsOf } from "../settings/cli-config/holders";
import { candidateAvailability } from "../settings/leaderboard/availability";
import { pairsObject } from "../settings/mcps/definition";
import { listedTitle } from "../settings/model-picker/entries";
import { qwenTexts } from "../settings/qwen-quota/texts";
import { workstationActivity } from "../shell/activity";
import { isModifierCode, keyName, normaliseHotkey } from "../voice/model";
import { entryOf } from "./tables";

// Texts that come from outside the page and name members every object inherits.
const INHERITED = ["__proto__", "constructor", "toString"];

/** What must hold of the page's lookups by such a key: each finds nothing of its own and falls back. */
const lookups: Array<[string, (key: string) => void]> = [
  ["a fixed table", (key) => expect(entryOf({ known: 1 }, key)).toBeUndefined()],
  ["a CLI validation step's name and state", (key) => {
    expect(cliConfigTexts.stepName(key)).toBe(key);
    expect(cliConfigTexts.stepState(key)).toBe(key);
  }],
  ["a Qwen login phase", (key) => expect(qwenTexts.phase(key)).toBe("")],
  ["a terminal status's description and a link outcome", (key) => {
    expect(activityDescription({ status: key })).toBe("");
    expect(linkErrorText(key)).toBe(paneTexts.linkOtherOutcome);
  }],
  ["a terminal status in the sidebar's activity", (key) => {
    expect(workstationActivity([{ id: "t-1", status: key, workstationId: "ws-1" }]).size).toBe(0);
  }],
  ["a key code of the voice hotkey", (key) => {
    expect(isModifierCode(key)).toBe(false);
    expect(keyName(key)).toBe(key);
    expect(normaliseHotkey({ code: key, altKey: true, ctrlKey: true, metaKey: true, shiftKey: true })).toEqual({
      code: key,
      alt: true,
      control: true,
      meta: true,
      shift: true,
    });
  }],
  ["a panel's CLI and a model id", (key) => {
    expect(describePanelModel({ cliId: key, model: null }).vendor).toBe("unknown");
    for (const label of [modelShortLabel(key), modelFullName(key), describePanelModel({ cliId: key, model: key }).modelLabel]) {
      expect(label ?? "").not.toMatch(/function|\[object/);
    }
  }],
  ["the allowed models of a CLI", (key) => {
    expect(allowedModelsOf({ claude: ["sonnet"] }, key)).toEqual([]);
    const candidate = { rank: 1, label: "x", cli: { cliId: key, model: "m", effort: null } };
    expect(() => candidateAvailability(candidate, { cliStatuses: [{ id: key, installed: true }], allowedModels: {}, imageStatuses: [] })).not.toThrow();
  }],
  ["a listed model's label", (key) => expect(listedTitle({ other: "Outro" }, key, "Nome")).toBe("Nome")],
  ["a typed pair's key", (key) => {
    const pairs = pairsObject([{ key, value: "v" }]);
    expect(Object.hasOwn(pairs, key) && pairs[key]).toBe("v");
    expect(JSON.parse(JSON.stringify(pairs))).toEqual(JSON.parse(`{"${key}":"v"}`));
  }],
];

describe.each(INHERITED)("a text %s from outside the page", (key) => {
  it.each(lookups)("finds no inherited member in %s", (_name, check) => check(key));
});
