import { describe, expect, it } from "vitest";
import { BridgeCommandError, FAILURE_CODES, failureDisplayText, parseFailureCode, wrapFailure } from "./errors";

describe("parseFailureCode", () => {
  const cases: Array<{ name: string; message: string; code: string | null; detail: string }> = [
    ...FAILURE_CODES.map((code) => ({
      name: `code ${code}`,
      message: `${code}: the peer said no  `,
      code,
      detail: "the peer said no",
    })),
    {
      name: "forwarded text keeps the channel and hides the link's code",
      message: "workstation:list: handler-failed: boom ",
      code: null,
      detail: "workstation:list: handler-failed: boom",
    },
    { name: "colon without a space", message: "handler-failed:boom", code: null, detail: "handler-failed:boom" },
    { name: "white space before the code", message: "  busy: later", code: null, detail: "busy: later" },
    { name: "exactly a code and the separator", message: "busy: ", code: "busy", detail: "" },
    { name: "a code without separator", message: "busy", code: null, detail: "busy" },
    { name: "a code name inside a word", message: "busybody: hi", code: null, detail: "busybody: hi" },
    { name: "the framework's unknown-command text", message: "Command foo not found", code: null, detail: "Command foo not found" },
  ];
  it.each(cases)("$name", ({ message, code, detail }) => {
    expect(parseFailureCode(message)).toEqual({ code, detail });
  });
});

describe("wrapFailure", () => {
  const cases: Array<{ name: string; failure: unknown; code: string | null; message: string }> = [
    { name: "the shell's command error object", failure: { message: "peer-gone: core exited" }, code: "peer-gone", message: "core exited" },
    {
      name: "a forwarded failure",
      failure: { message: "skills:list: the travik core has not started yet" },
      code: null,
      message: "skills:list: the travik core has not started yet",
    },
    { name: "a plain text rejection", failure: "busy: try again", code: "busy", message: "try again" },
    {
      name: "the missing-argument text",
      failure: "invalid args `request` for command `skills_install`: command skills_install missing required key request",
      code: null,
      message: "invalid args `request` for command `skills_install`: command skills_install missing required key request",
    },
    { name: "an error object", failure: new Error("bad-token: rejected"), code: "bad-token", message: "rejected" },
    { name: "a number", failure: 42, code: null, message: "" },
    { name: "an object without a text message", failure: { message: 7 }, code: null, message: "" },
    { name: "null", failure: null, code: null, message: "" },
    { name: "undefined", failure: undefined, code: null, message: "" },
  ];
  it.each(cases)("$name", ({ failure, code, message }) => {
    const error = wrapFailure("skills_install", failure);
    expect(error).toBeInstanceOf(BridgeCommandError);
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe("BridgeCommandError");
    expect(error.command).toBe("skills_install");
    expect(error.code).toBe(code);
    expect(error.message).toBe(message);
    expect(error.failure).toBe(failure);
    expect(error.cause).toBe(failure);
  });

  it("passes an error that is already wrapped through unchanged", () => {
    const first = wrapFailure("workstation_list", { message: "busy: later" });
    const again = wrapFailure("workstation_restore", first);
    expect(again).toBe(first);
    expect(again.command).toBe("workstation_list");
  });
});

describe("failureDisplayText", () => {
  const fallback = "Não foi possível.";
  const cases: Array<{ name: string; error: unknown; shown: string }> = [
    { name: "a wrapped forwarded failure", error: wrapFailure("x", { message: "workstation:create: boom" }), shown: "workstation:create: boom" },
    { name: "remote-method prefix with Error:", error: new Error("Error invoking remote method 'workstation:create': Error: busy: slow down"), shown: "slow down" },
    { name: "remote-method prefix without Error:", error: new Error("Error invoking remote method 'a':   plain text"), shown: "plain text" },
    { name: "remote-method prefix with an empty name stays", error: new Error("Error invoking remote method '': x"), shown: "Error invoking remote method '': x" },
    { name: "a code and nothing else", error: new Error("handler-failed: "), shown: fallback },
    { name: "blank message", error: new Error("   "), shown: fallback },
    { name: "object with a text message", error: { message: " detail " }, shown: "detail" },
    { name: "a text is not an error", error: "busy: text", shown: fallback },
    { name: "nothing", error: null, shown: fallback },
  ];
  it.each(cases)("$name", ({ error, shown }) => {
    expect(failureDisplayText(error, fallback)).toBe(shown);
  });
});
