import { createHash } from "node:crypto";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

/** The shell's configuration keeps the policy text in one data file; the pages are served under it. */
export const POLICY_FILE = fileURLToPath(new URL("../../desk/config/content-security-policy.txt", import.meta.url));

/**
 * The manifest's policy: from TRAVIK_CSP_FILE when set, else from the shell's data file. The text below only
 * stands in when neither exists (a checkout without the shell's configuration).
 */
export const FALLBACK_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "connect-src 'self' ipc:; font-src 'self' data:";

export function manifestPolicy(): string {
  for (const file of [process.env.TRAVIK_CSP_FILE, POLICY_FILE]) {
    if (file !== undefined && file !== "" && existsSync(file)) return readFileSync(file, "utf8").trim();
  }
  return FALLBACK_POLICY;
}

function scriptFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return scriptFiles(path);
    return entry.name.endsWith(".js") ? [path] : [];
  });
}

/** "'sha256-…'" sources of every script file of the built pages, as the asset protocol adds them. */
export function scriptHashes(distDir: string): string[] {
  return scriptFiles(distDir)
    .sort()
    .map((file) => `'sha256-${createHash("sha256").update(readFileSync(file)).digest("base64")}'`);
}

/** The policy an HTML page is served with: the manifest's, with the script hashes added to script-src. */
export function pagePolicy(policy: string, hashes: readonly string[]): string {
  return policy
    .split(";")
    .map((directive) => directive.trim())
    .filter((directive) => directive !== "")
    .map((directive) => {
      const [name, ...sources] = directive.split(/\s+/);
      if (name !== "script-src" || hashes.length === 0) return directive;
      const withSelf = sources.includes("'self'") ? sources : ["'self'", ...sources];
      return [name, ...withSelf, ...hashes].join(" ");
    })
    .join("; ");
}
