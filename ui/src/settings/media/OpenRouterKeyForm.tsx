import { useQueryClient } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { travik } from "../../bridge/access";
import { checked, failureText, useMounted } from "../shared/answers";
import { isKeyValid, keyActionSchema, keyStateSchema, mediaKeys, type KeyAction, type KeyState } from "./model";
import { formatUsd, formatValidatedAt } from "./rules";
import { mediaTexts as T } from "./texts";

type ActionName = "save" | "test" | "remove";

/** The last run of one key action: running, its answer, or its failure's text. */
type ActionRun =
  | { state: "running" }
  | { state: "answered"; answer: KeyAction | KeyState }
  | { state: "failed"; message: string };

type Runs = Partial<Record<ActionName, ActionRun>>;

interface Feedback {
  level: "ok" | "error";
  text: string;
}

/** The feedback line of the last key action: failed calls first, then answers, in save, test, remove order. */
export function keyFeedback(runs: Runs): Feedback | null {
  for (const name of ["save", "test", "remove"] as const) {
    const run = runs[name];
    if (run?.state === "failed") return { level: "error", text: run.message };
  }
  const save = runs.save;
  if (save?.state === "answered" && "succeeded" in save.answer) {
    return save.answer.succeeded ? { level: "ok", text: T.saved } : { level: "error", text: save.answer.detail };
  }
  const test = runs.test;
  if (test?.state === "answered" && "succeeded" in test.answer) {
    return test.answer.succeeded ? { level: "ok", text: T.stillValid } : { level: "error", text: test.answer.detail };
  }
  if (runs.remove?.state === "answered") return { level: "ok", text: T.removed };
  return null;
}

function keyStateLine(key: KeyState): string {
  if (!key.hasStoredKey) return T.noKey;
  if (!isKeyValid(key) || key.validatedAt === null) return T.untestedKey;
  const date = formatValidatedAt(key.validatedAt);
  return key.label === null ? T.validKey(date) : T.validLabelledKey(key.label, date);
}

/** The OpenRouter key: its state and facts, the masked field, and the save, test and remove actions. */
export function OpenRouterKeyForm({ keyState }: { keyState: KeyState }) {
  const client = useQueryClient();
  const mounted = useMounted();
  const [input, setInput] = useState("");
  const [revealed, setRevealed] = useState(false);
  const [runs, setRuns] = useState<Runs>({});
  const running = Object.values(runs).some((run) => run.state === "running");
  const valid = isKeyValid(keyState);

  const run = async (name: ActionName, call: () => Promise<KeyAction | KeyState>, fallback: string) => {
    // Starting an action clears what the other two last said.
    setRuns({ [name]: { state: "running" } });
    try {
      const answer = await call();
      client.setQueryData(mediaKeys.keyState, "key" in answer ? answer.key : answer);
      if (mounted.current) setRuns({ [name]: { state: "answered", answer } });
    } catch (failure) {
      if (mounted.current) setRuns({ [name]: { state: "failed", message: failureText(failure, fallback) } });
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const key = input.trim();
    if (key === "" || running) return;
    setInput("");
    setRevealed(false);
    void run("save", () => checked(keyActionSchema, travik().saveOpenRouterKey({ key })), T.saveFailed);
  };

  const feedback = keyFeedback(runs);
  const credit = keyState.creditRemaining;
  return (
    <div className="media-key">
      <p id="openrouter-key-state" className="settings-status" data-valid={valid ? "true" : "false"}>
        {keyStateLine(keyState)}
      </p>
      {valid && (
        <dl className="media-facts">
          <div>
            <dt className="label">{T.creditRemaining}</dt>
            <dd>{credit === null ? T.noLimit : formatUsd(credit)}</dd>
          </div>
          <div>
            <dt className="label">{T.creditLimit}</dt>
            <dd>{keyState.creditLimit === null ? T.noLimit : formatUsd(keyState.creditLimit)}</dd>
          </div>
          <div>
            <dt className="label">{T.tier}</dt>
            <dd>{keyState.isFreeTier === null ? T.tierUnknown : keyState.isFreeTier ? T.tierFree : T.tierPaid}</dd>
          </div>
        </dl>
      )}
      {valid && credit !== null && credit <= 0 && (
        <p className="media-warning" data-tone="warning" role="alert">
          {T.creditExhausted}
        </p>
      )}
      <form className="settings-form" onSubmit={submit}>
        <div className="settings-field">
          <label className="field-label" htmlFor="openrouter-key">
            {T.keyField}
          </label>
          <div className="media-key-row">
            <input
              id="openrouter-key"
              type={revealed ? "text" : "password"}
              className="field"
              autoComplete="off"
              spellCheck={false}
              placeholder={`${T.keyPrefix}…`}
              aria-describedby="openrouter-key-help"
              value={input}
              onChange={(event) => setInput(event.currentTarget.value)}
            />
            <button
              type="button"
              className="button button-ghost button-small"
              aria-pressed={revealed}
              onClick={() => setRevealed((shown) => !shown)}
            >
              {revealed ? T.hideKey : T.showKey}
            </button>
          </div>
          <p id="openrouter-key-help" className="help">
            {T.keyHelp}
          </p>
        </div>
        <div className="settings-actions">
          <button type="submit" className="button button-primary" disabled={input.trim() === "" || running}>
            {runs.save?.state === "running" ? T.savingKey : T.saveKey}
          </button>
          {keyState.hasStoredKey && (
            <>
              <button
                type="button"
                className="button button-secondary"
                disabled={running}
                onClick={() => void run("test", () => checked(keyActionSchema, travik().testOpenRouterKey()), T.testFailed)}
              >
                {runs.test?.state === "running" ? T.testingKey : T.testKey}
              </button>
              <button
                type="button"
                className="button button-danger"
                disabled={running}
                onClick={() => void run("remove", () => checked(keyStateSchema, travik().removeOpenRouterKey()), T.removeFailed)}
              >
                {runs.remove?.state === "running" ? T.removingKey : T.removeKey}
              </button>
            </>
          )}
        </div>
        {feedback !== null && (
          <p
            id="openrouter-key-feedback"
            className="media-feedback"
            data-level={feedback.level}
            role={feedback.level === "error" ? "alert" : "status"}
          >
            {feedback.text}
          </p>
        )}
      </form>
      {keyState.isFreeTier !== null && <p className="help">{keyState.isFreeTier ? T.freeTier : T.paidTier}</p>}
    </div>
  );
}
