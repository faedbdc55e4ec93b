// @vitest-environment jsdom
import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { BridgeCommandError } from "../bridge/errors";
import { useBooleanSetting } from "./theme";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Deferred {
  promise: Promise<unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

function deferred(): Deferred {
  let resolve!: (value: unknown) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

type Setting = ReturnType<typeof useBooleanSetting>;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

/** Mounts the hook with a read and writes the test settles itself; answers the latest hook state. */
function mount(initialValue?: boolean) {
  const read = deferred();
  const writes: Array<{ enabled: boolean; answer: Deferred }> = [];
  let latest!: Setting;
  function Probe() {
    latest = useBooleanSetting({
      read: () => read.promise,
      write: (enabled) => {
        const answer = deferred();
        writes.push({ enabled, answer });
        return answer.promise;
      },
      loadErrorMessage: "Falha ao carregar a barra de uso.",
      persistErrorMessage: "Falha ao salvar a barra de uso.",
      ...(initialValue === undefined ? {} : { initialValue }),
    });
    return null;
  }
  root = createRoot(document.createElement("div"));
  act(() => root!.render(createElement(Probe)));
  return { read, writes, state: () => latest };
}

async function settle(action: () => void): Promise<void> {
  await act(async () => {
    action();
    await Promise.resolve();
  });
}

describe("boolean setting hook", () => {
  it("shows on while the first read is pending, then the stored value", async () => {
    const { read, state } = mount();
    expect(state()).toMatchObject({ enabled: true, isLoading: true, errorMessage: null });
    await settle(() => read.resolve(false));
    expect(state()).toMatchObject({ enabled: false, isLoading: false, errorMessage: null });
  });

  it("starts where the caller asks", () => {
    expect(mount(false).state().enabled).toBe(false);
  });

  it.each([
    ["the error's own message", new BridgeCommandError({ command: "c", code: null, detail: "settings:x: disk full", failure: null }), "settings:x: disk full"],
    ["the fixed text for a blank message", new BridgeCommandError({ command: "c", code: null, detail: "  ", failure: null }), "Falha ao salvar a barra de uso."],
    ["the fixed text for a failure that is no error", "boom", "Falha ao salvar a barra de uso."],
  ])("a failed save keeps the user's position and shows %s", async (_case, failure, shown) => {
    const { read, writes, state } = mount();
    await settle(() => read.resolve(true));
    await settle(() => state().setEnabled(false));
    expect(writes.map((w) => w.enabled)).toEqual([false]);
    expect(state().enabled).toBe(false);
    await settle(() => writes[0]!.answer.reject(failure));
    expect(state()).toMatchObject({ enabled: false, errorMessage: shown });
  });

  it("shows a failed read's message and the fixed text for an answer that is no boolean", async () => {
    const failed = mount();
    await settle(() => failed.read.reject(new Error("settings:get: the travik core is unavailable: gone")));
    expect(failed.state()).toMatchObject({ enabled: true, isLoading: false, errorMessage: "settings:get: the travik core is unavailable: gone" });
    act(() => root?.unmount());

    const odd = mount();
    await settle(() => odd.read.resolve("yes"));
    expect(odd.state()).toMatchObject({ enabled: true, isLoading: false, errorMessage: "Falha ao carregar a barra de uso." });
  });

  it("clears the error when the next save starts and adopts answers in arrival order", async () => {
    const { read, writes, state } = mount();
    await settle(() => read.reject(new Error("x")));
    await settle(() => state().setEnabled(false));
    expect(state().errorMessage).toBeNull();
    await settle(() => state().setEnabled(true));
    await settle(() => writes[1]!.answer.resolve(true));
    await settle(() => writes[0]!.answer.resolve(false));
    expect(state().enabled).toBe(false);
  });
});
