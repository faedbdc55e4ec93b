import { describe, expect, it } from "vitest";
import { availabilityText, lastActivityText, reasonLine, restorableSessions, SessionsState, type SessionRecord } from "./sessions";
import { deferred } from "../state/testing";

const session = (extra: Record<string, unknown> = {}) => ({
  sessionId: "s-1",
  workstationName: "atlas",
  restorable: true,
  restoreState: { kind: "restorable" },
  journalResumability: "ok",
  worktreeIssue: null,
  workspaceMode: "git-worktree",
  worktreeAvailability: "available",
  folderPath: "/home/ana/atlas",
  worktreePath: "/home/ana/.travik/wt/atlas-1",
  branchName: "travik/atlas-1",
  lastEventAt: "2026-03-02T14:05:00",
  panelCount: 3,
  unreadReportCount: 0,
  journalIssueCount: 0,
  ...extra,
});
const read = (extra: Record<string, unknown>): SessionRecord => restorableSessions([session(extra)])[0]!;

describe("previous sessions", () => {
  it("keeps only restorable sessions, in answer order, and skips what is not a session", () => {
    const listed = restorableSessions([session({ sessionId: "a" }), session({ sessionId: "b", restorable: false }), { nope: 1 }, session({ sessionId: "c" })]);
    expect(listed.map((s) => s.sessionId)).toEqual(["a", "c"]);
    expect(restorableSessions(null)).toEqual([]);
  });

  it.each([
    { name: "restorable", extra: {}, line: null },
    { name: "discarded", extra: { restoreState: { kind: "blocked", reason: "discarded" } }, line: "Esta sessão foi descartada. O journal foi preservado como log, mas a worktree foi removida. Esta sessão não pode ser retomada." },
    {
      name: "a blocked journal",
      extra: { restoreState: { kind: "blocked", reason: "journal-blocked" }, journalResumability: "blocked" },
      line: "O histórico desta sessão tem registros que este app não consegue ler com segurança. Reabri-la sobrescreveria o que restou, então ela não pode ser retomada. Esta sessão não pode ser retomada.",
    },
    { name: "a journal-blocked reason without a blocked journal", extra: { restoreState: { kind: "blocked", reason: "journal-blocked" } }, line: null },
    {
      name: "a missing folder ignores the recorded issue",
      extra: { restoreState: { kind: "blocked", reason: "folder-missing" }, worktreeIssue: "x" },
      line: "A pasta desta sessão não foi encontrada. O journal continua preservado como log. Esta sessão não pode ser retomada.",
    },
    {
      name: "an invalid worktree with its recorded issue",
      extra: { restoreState: { kind: "blocked", reason: "worktree-invalid" }, worktreeIssue: "HEAD moved" },
      line: "A worktree registrada não corresponde ao checkout esperado. Motivo registrado: HEAD moved. Esta sessão não pode ser retomada.",
    },
    {
      name: "any other reason, with a blank issue",
      extra: { restoreState: { kind: "blocked", reason: "gone" }, worktreeIssue: "  " },
      line: "A worktree gerenciada desta sessão não foi encontrada. Esta sessão não pode ser retomada.",
    },
  ])("reason line: $name", ({ extra, line }) => {
    expect(reasonLine(read(extra))).toBe(line);
  });

  it.each([
    [{ workspaceMode: "plain-folder", worktreeAvailability: "available" }, "Pasta disponível"],
    [{ workspaceMode: "plain-folder", worktreeAvailability: "invalid" }, "Pasta ausente"],
    [{ worktreeAvailability: "available" }, "Worktree disponível"],
    [{ worktreeAvailability: "missing" }, "Worktree ausente"],
    [{ worktreeAvailability: "invalid" }, "Worktree inválida"],
  ])("availability of %j reads %s", (extra, text) => {
    expect(availabilityText(read(extra))).toBe(text);
  });

  it("writes the last activity as a pt-BR date, or says there is none", () => {
    expect(lastActivityText("2026-03-02T14:05:00")).toBe("2 de mar. de 2026, 14:05");
    expect(lastActivityText("ontem")).toBe("Sem atividade registrada");
    expect(lastActivityText(null)).toBe("Sem atividade registrada");
  });


  it("ignores a late answer of an earlier load and resumes one session at a time", async () => {
    const loads: Array<ReturnType<typeof deferred<unknown>>> = [];
    const restores: Array<ReturnType<typeof deferred<unknown>>> = [];
    const restored: unknown[] = [];
    const state = new SessionsState(
      {
        listWorkstationSessions: () => {
          const d = deferred<unknown>();
          loads.push(d);
          return d.promise;
        },
        restoreWorkstation: () => {
          const d = deferred<unknown>();
          restores.push(d);
          return d.promise;
        },
      },
      (answer) => restored.push(answer),
    );
    const first = state.load();
    const second = state.load();
    loads[1]!.resolve([session({ sessionId: "new" }), session({ sessionId: "other" })]);
    await second;
    loads[0]!.resolve([session({ sessionId: "old" })]);
    await first;
    expect(state.getSnapshot().sessions.map((s) => s.sessionId)).toEqual(["new", "other"]);

    const resume = state.resume("new");
    await state.resume("other");
    expect(restores).toHaveLength(1);
    restores[0]!.resolve({ workstation: { id: "ws-new" } });
    await resume;
    expect(state.getSnapshot().sessions.map((s) => s.sessionId)).toEqual(["other"]);
    expect(restored).toEqual([expect.objectContaining({ id: "ws-new" })]);

    const failing = state.resume("other");
    restores[1]!.reject({ message: "workstation:restore: the worktree is gone" });
    await failing;
    expect(state.getSnapshot()).toMatchObject({ errorMessage: "workstation:restore: the worktree is gone", pendingSessionId: null });
    expect(state.getSnapshot().sessions).toHaveLength(1);
  });

  it.each([
    ["an answer without a workstation", { ok: true }],
    ["a workstation without an id", { workstation: { name: "atlas" } }],
    ["no answer at all", null],
  ])("keeps the session and shows the failure for %s", async (_name, answer) => {
    const restored: unknown[] = [];
    const state = new SessionsState(
      { listWorkstationSessions: async () => [session({ sessionId: "s-1" })], restoreWorkstation: async () => answer },
      (workstation) => restored.push(workstation),
    );
    await state.load();
    await state.resume("s-1");
    expect(state.getSnapshot()).toMatchObject({ errorMessage: "Não foi possível retomar a workstation.", pendingSessionId: null });
    expect(state.getSnapshot().sessions.map((s) => s.sessionId)).toEqual(["s-1"]);
    expect(restored).toEqual([]);
  });

  it("shows an empty list and its own text when loading fails without a message", async () => {
    const state = new SessionsState({ listWorkstationSessions: async () => Promise.reject(7), restoreWorkstation: async () => null }, () => {});
    await state.load();
    expect(state.getSnapshot()).toMatchObject({ sessions: [], isLoading: false, errorMessage: "Não foi possível carregar as sessões anteriores." });
  });
});
