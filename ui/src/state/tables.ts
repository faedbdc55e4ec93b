/**
 * The entry of a fixed table for a key that comes from outside the page (a text the core, the shell or the
 * user gave): own entries only, so that a key such as "__proto__", "constructor" or "toString" finds nothing
 * rather than a member every object inherits.
 */
export function entryOf<V>(table: Readonly<Record<string, V>>, key: string): V | undefined {
  return Object.hasOwn(table, key) ? table[key] : undefined;
}
