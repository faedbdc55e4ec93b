import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, sep } from "node:path";
import { manifestPolicy, pagePolicy, scriptHashes } from "./policy";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".ttf": "font/ttf",
  ".json": "application/json",
  ".txt": "text/plain",
};

async function readAsset(root: string, key: string): Promise<Buffer | null> {
  const path = normalize(join(root, key));
  if (path !== root && !path.startsWith(root + sep)) return null;
  try {
    return await readFile(path);
  } catch {
    return null;
  }
}

/**
 * Serves the built pages the way the shell's asset protocol does: query and fragment ignored, one trailing
 * slash dropped, percent-decoding, the fallbacks ending at the entry page, and the content security policy
 * with the script hashes on HTML answers only. Binds to a port the system chooses, on loopback only.
 */
export async function serveBuiltPages(distDir: string): Promise<{ url: string; close: () => Promise<void> }> {
  const root = normalize(distDir);
  const policy = pagePolicy(manifestPolicy(), scriptHashes(root));
  const server: Server = createServer(async (request, response) => {
    let path = (request.url ?? "/").split(/[?#]/, 1)[0]!;
    if (path.endsWith("/")) path = path.slice(0, -1);
    try {
      path = decodeURIComponent(path);
    } catch {
      // An undecodable path is looked up as written and falls back to the entry page.
    }
    path = path === "" ? "index.html" : path.replace(/^\//, "");
    const key = `/${path}`;
    for (const candidate of [key, `${key}.html`, `${key}/index.html`, "/index.html"]) {
      const body = await readAsset(root, candidate);
      if (body === null) continue;
      const headers: Record<string, string> = {
        // Like the asset protocol, the type follows the requested path, not the file that answered it; only
        // a page is served as HTML, any other file of unknown type as plain text.
        "content-type": CONTENT_TYPES[extname(key)] ?? (candidate.endsWith(".html") ? "text/html" : "text/plain"),
        "access-control-allow-origin": "*",
        "cache-control": "no-store",
      };
      if (candidate.endsWith(".html")) headers["content-security-policy"] = policy;
      response.writeHead(200, headers);
      response.end(body);
      return;
    }
    response.writeHead(500).end();
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
