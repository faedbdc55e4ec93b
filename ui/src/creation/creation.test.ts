import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BridgeCommandError } from "../bridge/errors";
import { CREATION_TIMEOUT_MS, CreationState, type CreationOps } from "./creation-state";
import { deferred } from "../state/testing";

const git = { folderPath: "/home/ana/atlas", suggestedName: "atlas", workspaceMode: "git-worktree" } as const;
const plain = { folderPath: "/home/ana/notas", suggestedName: "notas", workspaceMode: "plain-folder" } as const;


function form(choices: unknown[]) {
  const requests: unknown[] = [];
  const answers: Array<ReturnType<typeof deferred<unknown>>> = [];
  const created: unknown[] = [];
  let dismissed = 0;
  const ops: CreationOps = {
    chooseWorkstationFolder: async () => {
      const next = choices.shift();
      if (next instanceof Error) throw next;
      return next;
    },
    createWorkstation: (request) => {
      requests.push(request);
      const answer = deferred<unknown>();
      answers.push(answer);
      return answer.promise;
    },
  };
  const state = new CreationState(ops, (answer) => created.push(answer), () => (dismissed += 1));
  return { state, requests, answers, created, dismissed: () => dismissed };
}

describe("new-workstation form", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("keeps everything when the picker is cancelled, and keeps the selection when it fails", async () => {
    const f = form([null, git, new BridgeCommandError({ command: "workstation_choose_folder", code: null, detail: "", failure: null })]);
    await f.state.chooseFolder();
    expect(f.state.getSnapshot()).toMatchObject({ step: "pick", selection: null, errorMessage: null });
    await f.state.chooseFolder();
    expect(f.state.getSnapshot()).toMatchObject({ step: "confirm", selection: git });
    await f.state.chooseFolder();
    expect(f.state.getSnapshot()).toMatchObject({
      step: "confirm",
      selection: git,
      errorMessage: "Não foi possível abrir a pasta escolhida. Escolha outra pasta e tente novamente.",
    });
  });

  it("sends the trimmed base branch for a Git folder, none for a plain folder, and the profile only when decided", async () => {
    const f = form([git, plain]);
    await f.state.chooseFolder();
    f.state.setBaseBranch("   ");
    expect(f.state.canCreate()).toBe(false);
    f.state.setBaseBranch(" develop ");
    void f.state.create("custom");
    expect(f.requests[0]).toEqual({ folderPath: git.folderPath, baseBranch: "develop", profileId: "custom" });
    expect(f.state.canCreate()).toBe(false);
    f.state.cancel();
    await f.state.chooseFolder();
    void f.state.create(undefined);
    expect(f.requests[1]).toEqual({ folderPath: plain.folderPath });
  });

  it("hands a successful answer on and goes back to confirm with the failure's text", async () => {
    const f = form([git]);
    await f.state.chooseFolder();
    const first = f.state.create("best");
    f.answers[0]!.reject({ message: "workstation:create: the folder is gone" });
    await first;
    expect(f.state.getSnapshot()).toMatchObject({ step: "confirm", errorMessage: "workstation:create: the folder is gone" });
    const second = f.state.create("best");
    f.answers[1]!.reject(null);
    await second;
    expect(f.state.getSnapshot().errorMessage).toBe("Não foi possível criar a workstation. Verifique o CLI default e tente novamente.");
    const third = f.state.create("best");
    f.answers[2]!.resolve({ workstation: { id: "ws-1", name: "atlas" } });
    await third;
    expect(f.created).toEqual([expect.objectContaining({ id: "ws-1", name: "atlas" })]);
  });

  it.each([
    ["an answer without a workstation", { ok: true }],
    ["a workstation without an id", { workstation: { name: "atlas", status: "active" } }],
    ["no answer at all", null],
  ])("fails the creation, so the user can try again, on %s", async (_name, answer) => {
    const f = form([git]);
    await f.state.chooseFolder();
    const creating = f.state.create("best");
    f.answers[0]!.resolve(answer);
    await creating;
    expect(f.state.getSnapshot()).toMatchObject({
      step: "confirm",
      selection: git,
      errorMessage: "Não foi possível criar a workstation. Verifique o CLI default e tente novamente.",
    });
    expect(f.created).toEqual([]);
    expect(f.state.canCreate()).toBe(true);
  });

  it("times out after 130 seconds and ignores the late answer", async () => {
    const f = form([plain]);
    await f.state.chooseFolder();
    const creating = f.state.create(undefined);
    await vi.advanceTimersByTimeAsync(CREATION_TIMEOUT_MS - 1);
    expect(f.state.getSnapshot().step).toBe("creating");
    await vi.advanceTimersByTimeAsync(1);
    await creating;
    expect(f.state.getSnapshot()).toMatchObject({
      step: "confirm",
      errorMessage: "A criação não respondeu em 130 segundos. O processo principal pode estar sem resposta — tente novamente.",
    });
    f.answers[0]!.resolve({ workstation: { id: "late" } });
    await vi.advanceTimersByTimeAsync(0);
    expect(f.created).toEqual([]);
  });

  it("makes a creation in flight void on cancel and on dismissal", async () => {
    const f = form([git, git]);
    await f.state.chooseFolder();
    const cancelled = f.state.create("best");
    f.state.cancel();
    expect(f.state.getSnapshot()).toEqual({ step: "pick", selection: null, errorMessage: null, baseBranch: "main", picked: null });
    f.answers[0]!.resolve({ workstation: { id: "ws-1" } });
    await cancelled;
    await f.state.chooseFolder();
    const dismissed = f.state.create("best");
    f.state.dismiss();
    f.answers[1]!.reject(new Error("too late"));
    await dismissed;
    expect(f.created).toEqual([]);
    expect(f.dismissed()).toBe(1);
    expect(f.state.getSnapshot().errorMessage).toBeNull();
  });
});
