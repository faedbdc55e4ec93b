import { describe, expect, it } from "vitest";
import { versionLabel, buildBadge } from "../app/build-metadata";
import { windowRoleFromSearch } from "../app/window-role";
import { workstationActivity, type TerminalLike } from "./activity";
import { isSidebarShortcut, type ShortcutKeys } from "./sidebar-state";
import {
  completeDraft,
  effectiveActiveKey,
  footerWorkstation,
  activeWorkspace,
  initialViews,
  upsertWorkstation,
  workstationOf,
  type ShellView,
  type WorkstationRecord,
} from "./views";

const ws = (id: string, status = "active"): WorkstationRecord => ({ id, name: id.toUpperCase(), status });
const keys = (views: ShellView[]) => views.map((v) => `${v.viewKey}:${v.workstation?.id ?? "-"}:${v.workstation?.status ?? ""}`);

describe("window role", () => {
  it.each([
    ["", "work"],
    ["?window=signin", "sign-in"],
    ["?window=menubar", "menu-bar"],
    ["?window=other", "work"],
    ["?window=", "work"],
    ["?foo=1&window=menubar", "menu-bar"],
  ])("%j gives %s", (search, role) => {
    expect(windowRoleFromSearch(search)).toBe(role);
  });
});

describe("view list", () => {
  it("starts with every listed workstation that is not closed, in order", () => {
    expect(keys(initialViews([ws("a"), ws("b", "closed"), ws("c"), { bogus: true }]))).toEqual(["a:a:active", "c:c:active"]);
    expect(initialViews({ not: "a list" })).toEqual([]);
  });

  const atlas = { id: "a", name: "atlas", status: "active", baseBranch: "main" };
  it.each([
    { name: "a record", value: { workstation: atlas }, read: atlas },
    {
      name: "keys of the wrong type, as missing",
      value: { workstation: { id: "a", name: 3, status: null, folderPath: 1 } },
      read: { id: "a", name: "", status: "" },
    },
    { name: "no id", value: { workstation: { name: "atlas", status: "active" } }, read: null },
    { name: "no workstation", value: { id: "a", name: "atlas", status: "active" }, read: null },
    { name: "no object", value: "a", read: null },
  ])("reads the workstation of an event or answer: $name", ({ value, read }) => {
    expect(workstationOf(value)).toEqual(read);
  });

  const upserts: Array<{ name: string; views: ShellView[]; record: WorkstationRecord; expected: string[] }> = [
    {
      name: "a closed record removes its views",
      views: [{ viewKey: "a", workstation: ws("a") }, { viewKey: "b", workstation: ws("b") }],
      record: ws("a", "closed"),
      expected: ["b:b:active"],
    },
    {
      name: "a known record replaces the workstation and keeps the key",
      views: [{ viewKey: "draft-1", workstation: ws("a") }],
      record: ws("a", "paused"),
      expected: ["draft-1:a:paused"],
    },
    {
      name: "an unknown record is appended",
      views: [{ viewKey: "a", workstation: ws("a") }],
      record: ws("b"),
      expected: ["a:a:active", "b:b:active"],
    },
    {
      name: "an unknown record waits while a draft is open",
      views: [{ viewKey: "draft-1", workstation: null }],
      record: ws("b"),
      expected: ["draft-1:-:"],
    },
  ];
  it.each(upserts)("$name", ({ views, record, expected }) => {
    expect(keys(upsertWorkstation(views, record))).toEqual(expected);
  });

  it("puts a draft's created workstation into the draft's view and drops other views of it", () => {
    const views: ShellView[] = [
      { viewKey: "b", workstation: ws("b") },
      { viewKey: "draft-1", workstation: null },
    ];
    expect(keys(completeDraft(views, "draft-1", ws("b")))).toEqual(["draft-1:b:active"]);
    expect(keys(completeDraft(views, "draft-9", ws("c")))).toEqual(["b:b:active", "draft-1:-:"]);
  });

  const views: ShellView[] = [
    { viewKey: "a", workstation: ws("a") },
    { viewKey: "draft-2", workstation: null },
  ];
  it.each([
    ["home", "home"],
    ["a", "a"],
    ["draft-2", "draft-2"],
    ["draft-3", "home"],
    ["office-a", "office-a"],
    ["office-gone", "home"],
    ["settings-skills", "settings-skills"],
    ["settings-other", "home"],
    ["anything", "home"],
  ])("active key %s shows %s", (active, shown) => {
    expect(effectiveActiveKey(active, views)).toBe(shown);
  });

  it("names the workspace of a workstation view only, and the footer's of its office too", () => {
    expect(activeWorkspace("a", views)?.id).toBe("a");
    expect(activeWorkspace("office-a", views)).toBeNull();
    expect(footerWorkstation("office-a", views)?.id).toBe("a");
    expect(activeWorkspace("draft-2", views)).toBeNull();
  });
});

describe("workstation activity", () => {
  const t = (id: string, status: string, workstationId?: string): TerminalLike => ({ id, status, workstationId });
  it.each([
    { name: "running, idle and exited", terminals: [t("1", "running", "W"), t("2", "idle", "W"), t("3", "exited", "W")], panels: 2, pulse: "waiting" },
    { name: "starting only", terminals: [t("1", "starting", "W")], panels: 1, pulse: "playing" },
    { name: "standby and running", terminals: [t("1", "standby", "W"), t("2", "running", "W")], panels: 2, pulse: "playing" },
    { name: "standby only", terminals: [t("1", "standby", "W")], panels: 1, pulse: "ready" },
    { name: "closing and exited", terminals: [t("1", "closing", "W"), t("2", "exited", "W")], panels: 0, pulse: "silent" },
    { name: "terminals of no workstation", terminals: [t("1", "running")], panels: 0, pulse: "silent" },
  ])("$name", ({ terminals, panels, pulse }) => {
    const activity = workstationActivity(terminals).get("W") ?? { panelCount: 0, pulse: "silent" };
    expect(activity).toEqual({ panelCount: panels, pulse });
  });
});

describe("sidebar shortcut", () => {
  const press = (key: string, mods: Partial<ShortcutKeys> = {}): ShortcutKeys => ({
    key,
    altKey: false,
    shiftKey: false,
    ctrlKey: false,
    metaKey: false,
    ...mods,
  });
  it.each([
    { name: "Control+B elsewhere", event: press("b", { ctrlKey: true }), apple: false, taken: true },
    { name: "Control+B with caps lock", event: press("B", { ctrlKey: true }), apple: false, taken: true },
    { name: "Meta+B elsewhere", event: press("b", { metaKey: true }), apple: false, taken: false },
    { name: "Meta+B on a Mac", event: press("b", { metaKey: true }), apple: true, taken: true },
    { name: "Meta+Shift+B on a Mac", event: press("B", { metaKey: true, shiftKey: true }), apple: true, taken: false },
    { name: "Control+Meta+B", event: press("b", { metaKey: true, ctrlKey: true }), apple: true, taken: false },
    { name: "Alt+Control+B", event: press("b", { altKey: true, ctrlKey: true }), apple: false, taken: false },
    { name: "a plain b", event: press("b"), apple: false, taken: false },
  ])("$name", ({ event, apple, taken }) => {
    expect(isSidebarShortcut(event, apple)).toBe(taken);
  });
});

describe("build metadata", () => {
  it.each([
    [{ version: "0.12.1", commit: "a1b2c3d4e5" }, "v0.12.1 · a1b2c3d"],
    [{ version: "v0.12.1", commit: "development" }, "v0.12.1"],
    [{ version: "0.12.1", commit: "  a1b2c3d4e5  " }, "v0.12.1 · a1b2c3d"],
    [{ version: "0.12.1", commit: " Unknown " }, "v0.12.1"],
    [{ version: "0.12.1", commit: "" }, "v0.12.1"],
  ])("%j is labelled %s", (metadata, label) => {
    expect(versionLabel(metadata)).toBe(label);
  });

  it.each([
    ["development", "dev"],
    ["release", "release"],
    ["production", null],
    ["staging", null],
  ])("environment %s shows badge %s", (environment, badge) => {
    expect(buildBadge(environment)).toBe(badge);
  });
});
