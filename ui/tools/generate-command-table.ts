/**
 * Writes the page's side of the shell's command table: the module "#generated/command-table" in the build
 * folder (`build-folder.ts`), made from `desk/page-to-shell/command-table.json`, the one list of the commands. The
 * shell's dispatcher is generated from the same file. The npm scripts that build, check or test the page run
 * this first, so a command reaches the bridge by being added to the JSON table and nowhere else, and an entry
 * that does not say which member of the bridge calls it (or that none does) fails every one of them.
 *
 *   node tools/generate-command-table.ts
 */
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { z } from "zod";
import { generatedFolder } from "./build-folder.ts";

const uiFolder = fileURLToPath(new URL("..", import.meta.url));

/** The shell's command table, the one list of the commands. */
export const commandTablePath = join(uiFolder, "../desk/page-to-shell/command-table.json");

/** Where the page's side of the table is written. */
export const commandModulePath = join(generatedFolder, "command-table.ts");

/** The module that declares `CommandMemberMakers`, as the generated module imports it. */
const MAKERS_MODULE = join(uiFolder, "src/bridge/commands");

const IDENTIFIER = /^[A-Za-z][A-Za-z0-9]*$/;
const COMMAND_NAME = /^[a-z][a-z0-9_]*$/;
const JSON_VALUE: z.ZodType<unknown> = z.json();

const memberSchema = z.strictObject({
  name: z.string().regex(IDENTIFIER, "must be a name of letters and digits"),
  returns: z.enum(["answer", "nothing", "at-once"]),
  omittedArgument: JSON_VALUE.optional(),
});

const entrySchema = z.object({
  name: z.string().regex(COMMAND_NAME, "must be lower case letters, digits and '_'"),
  argument: z.string().regex(IDENTIFIER, "must be a name of letters and digits").nullable(),
  member: memberSchema.nullable(),
});

const tableSchema = z.object({ commands: z.array(z.unknown()).min(1) });

export type Returns = z.infer<typeof memberSchema>["returns"];

/** One command as the page sees it: its argument key and the bridge member that calls it, if any. */
export interface PageCommand {
  name: string;
  argument: string | null;
  member: { name: string; returns: Returns; omitted?: { value: unknown } } | null;
}

/** Thrown for a table the page cannot be built from; the message names the entry and the fix. */
export class CommandTableError extends Error {
  constructor(message: string) {
    super(`command-table.json: ${message}`);
    this.name = "CommandTableError";
  }
}

function describeIssues(error: z.ZodError): string {
  return error.issues.map((issue) => `${issue.path.join(".") || "the entry"}: ${issue.message}`).join("; ");
}

function entryLabel(raw: unknown, index: number): string {
  const name = hasKey(raw, "name") ? raw.name : undefined;
  return typeof name === "string" ? `command "${name}"` : `commands[${index}]`;
}

/** Reads the page's side of every entry of the table, refusing a table the bridge cannot be built from. */
export function readCommandTable(document: unknown): PageCommand[] {
  const table = tableSchema.safeParse(document);
  if (!table.success) {
    throw new CommandTableError(`the table must be {"commands": [...]}: ${describeIssues(table.error)}`);
  }

  const commands: PageCommand[] = [];
  const commandNames = new Set<string>();
  const memberNames = new Set<string>();
  table.data.commands.forEach((raw, index) => {
    const label = entryLabel(raw, index);
    if (hasKey(raw, "name") && !hasKey(raw, "member")) {
      throw new CommandTableError(
        `${label} names no bridge member: give it "member": {"name": ..., "returns": ...}, or "member": null ` +
          "when no member of the page's bridge calls it",
      );
    }
    const entry = entrySchema.safeParse(raw);
    if (!entry.success) throw new CommandTableError(`${label}: ${describeIssues(entry.error)}`);
    const { name, argument, member } = entry.data;
    if (commandNames.has(name)) throw new CommandTableError(`${label} appears twice`);
    commandNames.add(name);
    if (member === null) {
      commands.push({ name, argument, member: null });
      return;
    }
    if (memberNames.has(member.name)) {
      throw new CommandTableError(`${label}: the bridge member "${member.name}" already calls another command`);
    }
    memberNames.add(member.name);
    // A JSON null is a value to send, so the key's presence is what counts.
    const hasOmitted = hasKey(raw, "member") && hasKey(raw.member, "omittedArgument");
    if (hasOmitted && argument === null) {
      throw new CommandTableError(`${label}: "omittedArgument" needs an argument key to send it under`);
    }
    commands.push({
      name,
      argument,
      member: {
        name: member.name,
        returns: member.returns,
        ...(hasOmitted ? { omitted: { value: member.omittedArgument } } : {}),
      },
    });
  });
  return commands;
}

function hasKey<K extends string>(value: unknown, key: K): value is Record<K, unknown> {
  return typeof value === "object" && value !== null && key in value;
}

const ANSWERS: Readonly<Record<Returns, { type: string; maker: string; verb: string; says: string }>> = {
  answer: { type: "Promise<unknown>", maker: "answer", verb: "Calls", says: "; completes with its answer" },
  nothing: { type: "Promise<void>", maker: "nothing", verb: "Calls", says: "; completes without a value" },
  "at-once": {
    type: "void",
    maker: "atOnce",
    verb: "Sends",
    says: " and returns at once; a failure goes to the error reporter",
  },
};

/**
 * The text of the generated module for the commands read from the table; `makersModule` is the import
 * specifier of the module that declares `CommandMemberMakers`, seen from where the module is written.
 */
export function renderCommandModule(commands: readonly PageCommand[], makersModule: string): string {
  const literal = JSON.stringify;
  const records = commands.map((c) => `  ${c.name}: { argument: ${literal(c.argument)}, member: ${literal(c.member?.name ?? null)} },`);
  const signatures: string[] = [];
  const makers: string[] = [];
  for (const { name, argument, member } of commands) {
    if (member === null) continue;
    const { type, maker, verb, says } = ANSWERS[member.returns];
    const omitted = member.omitted === undefined ? "" : ` (${literal(member.omitted.value)} when called without one)`;
    const takes = argument === null ? "" : ` with its argument under \`${argument}\`${omitted}`;
    signatures.push(`  /** ${verb} \`${name}\`${takes}${says}. */`);
    signatures.push(`  ${member.name}(${argument === null ? "" : `${argument}?: unknown`}): ${type};`);
    const extra = member.omitted === undefined ? "" : `, { value: ${literal(member.omitted.value)} }`;
    makers.push(`    ${member.name}: make.${maker}(${literal(name)}, ${literal(argument)}${extra}),`);
  }
  return `// Generated from desk/page-to-shell/command-table.json by tools/generate-command-table.ts. Do not edit: the
// page's npm scripts write it again from the table.
import type { CommandMemberMakers } from ${literal(makersModule)};

/** Every command of the shell's table, in dispatch order: its argument key and the bridge member that calls it. */
export const COMMANDS = {
${records.join("\n")}
} as const;

/** The name of a command of the shell's table. */
export type CommandName = keyof typeof COMMANDS;

/** The members of \`window.travik\` that call one command of the table. */
export interface CommandMembers {
${signatures.join("\n")}
}

/** Builds the members of the table, each with the maker its answer needs. */
export function commandMembers(make: CommandMemberMakers): CommandMembers {
  return {
${makers.join("\n")}
  };
}
`;
}

/** Writes `text` to `path` unless it holds it already; a reader running at the same time sees one whole file. */
function writeIfChanged(path: string, text: string): void {
  try {
    if (readFileSync(path, "utf8") === text) return;
  } catch {
    // Not written yet.
  }
  mkdirSync(dirname(path), { recursive: true });
  const temporary = `${path}.${process.pid}.tmp`;
  writeFileSync(temporary, text);
  renameSync(temporary, path);
}

function main(): void {
  let document: unknown;
  try {
    document = JSON.parse(readFileSync(commandTablePath, "utf8"));
  } catch (error) {
    throw new CommandTableError(`cannot be read: ${error instanceof Error ? error.message : String(error)}`);
  }
  // The module lives outside the sources; its one import back into them is a path relative to it.
  const makersModule = relative(dirname(commandModulePath), MAKERS_MODULE);
  writeIfChanged(commandModulePath, renderCommandModule(readCommandTable(document), makersModule));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  try {
    main();
  } catch (error) {
    console.error(error instanceof CommandTableError ? error.message : error);
    process.exitCode = 1;
  }
}
