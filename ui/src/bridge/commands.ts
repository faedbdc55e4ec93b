/**
 * The commands the page sends to the shell. Their one list is the shell's command table,
 * `desk/page-to-shell/command-table.json`: the shell's dispatcher and "#generated/command-table" (`COMMANDS`, the
 * `CommandMembers` of the bridge and the function that builds them) are both generated from it, so a command
 * is added, renamed or removed there and nowhere else.
 */
export { COMMANDS, commandMembers } from "#generated/command-table";
export type { CommandMembers, CommandName } from "#generated/command-table";
import type { CommandName } from "#generated/command-table";

/** What a member sends under its key when called without an argument; without it, it sends no key at all. */
export interface OmittedArgument {
  readonly value: unknown;
}

/**
 * Builds one member of the bridge for a command: `argument` is the key the argument is sent under (null: the
 * command reads none, and the member sends no argument object).
 */
export interface CommandMemberMakers {
  /** A call that completes with the command's answer, or fails with a `BridgeCommandError`. */
  answer(
    command: CommandName,
    argument: string | null,
    omitted?: OmittedArgument,
  ): (value?: unknown) => Promise<unknown>;
  /** A call that completes without a value even when the shell answered one. */
  nothing(command: CommandName, argument: string | null, omitted?: OmittedArgument): (value?: unknown) => Promise<void>;
  /** A fire-and-forget send: it returns at once, and a failure goes to the error reporter. */
  atOnce(command: CommandName, argument: string | null, omitted?: OmittedArgument): (value?: unknown) => void;
}
