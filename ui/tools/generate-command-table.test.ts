import { describe, expect, it } from "vitest";
import { CommandTableError, readCommandTable, renderCommandModule } from "./generate-command-table";

const entry = (name: string, argument: string | null, member: unknown) => ({
  name,
  kind: "native",
  argument,
  state: "app",
  member,
});
const answer = (name: string) => ({ name, returns: "answer" });

describe("reading the command table", () => {
  it.each([
    {
      name: "an entry without a member",
      commands: [{ name: "cli_detect", kind: "forwarded", argument: null, state: "app" }],
      error: 'command "cli_detect" names no bridge member: give it "member": {"name": ..., "returns": ...}, or "member": null',
    },
    {
      name: "two commands of one member",
      commands: [entry("cli_detect", null, answer("detectClis")), entry("cli_validate", null, answer("detectClis"))],
      error: 'command "cli_validate": the bridge member "detectClis" already calls another command',
    },
    {
      name: "a command listed twice",
      commands: [entry("cli_detect", null, answer("detectClis")), entry("cli_detect", null, null)],
      error: 'command "cli_detect" appears twice',
    },
    {
      name: "an omitted argument for a command without one",
      commands: [entry("cli_detect", null, { ...answer("detectClis"), omittedArgument: {} })],
      error: 'command "cli_detect": "omittedArgument" needs an argument key',
    },
    {
      name: "an unknown kind of answer",
      commands: [entry("cli_detect", null, { name: "detectClis", returns: "later" })],
      error: 'command "cli_detect": member.returns:',
    },
    {
      name: "a misspelt member key",
      commands: [entry("cli_detect", null, { name: "detectClis", return: "answer" })],
      error: 'command "cli_detect": member.returns:',
    },
    {
      name: "a member name that is no identifier",
      commands: [entry("cli_detect", null, answer("detect-clis"))],
      error: 'command "cli_detect": member.name: must be a name of letters and digits',
    },
    { name: "no list of commands", commands: undefined, error: 'the table must be {"commands": [...]}' },
  ])("refuses $name", ({ commands, error }) => {
    const read = () => readCommandTable(commands === undefined ? {} : { commands });
    expect(read).toThrow(CommandTableError);
    expect(read).toThrow(error);
  });

  it("keeps an omitted argument of null apart from none", () => {
    const commands = readCommandTable({
      commands: [
        entry("terminal_list", "request", { ...answer("listTerminals"), omittedArgument: null }),
        entry("quota_live_refresh", "request", { ...answer("refreshQuotaLive"), omittedArgument: {} }),
        entry("terminal_close", "request", { name: "closeTerminal", returns: "nothing" }),
        entry("terminal_stream_open", null, null),
      ],
    });
    expect(commands.map((c) => c.member)).toEqual([
      { name: "listTerminals", returns: "answer", omitted: { value: null } },
      { name: "refreshQuotaLive", returns: "answer", omitted: { value: {} } },
      { name: "closeTerminal", returns: "nothing" },
      null,
    ]);
    const text = renderCommandModule(commands, "../commands");
    expect(text).toContain('listTerminals: make.answer("terminal_list", "request", { value: null }),');
    expect(text).toContain('refreshQuotaLive: make.answer("quota_live_refresh", "request", { value: {} }),');
    expect(text).toContain('closeTerminal: make.nothing("terminal_close", "request"),');
    expect(text).toContain('terminal_stream_open: { argument: null, member: null },');
    expect(text).not.toMatch(/terminal_stream_open"?\)/);
  });
});
