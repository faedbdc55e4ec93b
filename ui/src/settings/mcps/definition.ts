import { uniqueNonEmpty } from "../skills/definition";
import type { McpServer } from "./model";

export interface PairRow {
  key: string;
  value: string;
}

export interface McpForm {
  id: string;
  name: string;
  description: string;
  tags: string[];
  transport: "stdio" | "http";
  command: string;
  args: string[];
  env: PairRow[];
  url: string;
  headers: PairRow[];
}

export interface McpDefinition {
  id: string;
  name: string;
  description: string;
  tags: string[];
  server: McpServer;
}

/** Pairs into an object: keys trimmed, blank keys dropped, values as typed, a later key replacing an earlier one. */
export function pairsObject(rows: readonly PairRow[]): Record<string, string> {
  // Gathered in a map and made an object in one step, so every typed key becomes an own entry: assigned one
  // by one, a key such as "__proto__" would be lost.
  const pairs = new Map<string, string>();
  for (const row of rows) {
    const key = row.key.trim();
    if (key !== "") pairs.set(key, row.value);
  }
  return Object.fromEntries(pairs);
}

/** The definition sent to the core: only the chosen transport's fields. */
export function mcpDefinition(form: McpForm): McpDefinition {
  const server: McpServer =
    form.transport === "stdio"
      ? {
          transport: "stdio",
          command: form.command.trim(),
          args: form.args.map((arg) => arg.trim()).filter((arg) => arg !== ""),
          env: pairsObject(form.env),
        }
      : { transport: "http", url: form.url.trim(), headers: pairsObject(form.headers) };
  return {
    id: form.id.trim(),
    name: form.name.trim(),
    description: form.description.trim(),
    tags: uniqueNonEmpty(form.tags),
    server,
  };
}
