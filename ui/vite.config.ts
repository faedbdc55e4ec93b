import { copyFileSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { basename, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";
import { generatedAlias, uiBuildFolder } from "./tools/build-folder.ts";

const uiDir = fileURLToPath(new URL(".", import.meta.url));
const logoDir = join(uiDir, "sign-in-logo-animation");
const brandDir = join(uiDir, "src/assets");
const MARKS_PLACEHOLDER = "__AGENT_MARKS__";

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

/** The inner markup of each agent mark, by the file's name: what the scene's script draws in its badges. */
function agentMarks(): Record<string, string> {
  const marks: Record<string, string> = {};
  const iconsDir = join(logoDir, "assets/icons");
  for (const name of readdirSync(iconsDir).filter((n) => n.endsWith(".svg")).sort()) {
    const svg = readFileSync(join(iconsDir, name), "utf8");
    const inner = /<svg[^>]*>([\s\S]*)<\/svg>/.exec(svg)?.[1];
    if (inner === undefined) throw new Error(`${name} holds no <svg> element`);
    marks[basename(name, ".svg")] = inner.trim();
  }
  return marks;
}

/**
 * Puts the sign-in logo page beside the application in the build output, under "/sign-in-logo-animation/":
 * its files as they are, the agent marks written into its script, and the application's two lockup images,
 * so that both paths of a lockup hold the same bytes (the asset store keeps them once).
 */
function signInLogoPage(): Plugin {
  let outDir = "";
  return {
    name: "travik-sign-in-logo-page",
    apply: "build",
    configResolved(config) {
      outDir = config.build.outDir.startsWith("/") ? config.build.outDir : join(config.root, config.build.outDir);
    },
    writeBundle() {
      const target = join(outDir, "sign-in-logo-animation");
      for (const file of filesUnder(logoDir)) {
        const destination = join(target, relative(logoDir, file));
        mkdirSync(join(destination, ".."), { recursive: true });
        if (file === join(logoDir, "main.js")) {
          const script = readFileSync(file, "utf8");
          if (!script.includes(MARKS_PLACEHOLDER)) throw new Error(`main.js lacks ${MARKS_PLACEHOLDER}`);
          writeFileSync(destination, script.replace(MARKS_PLACEHOLDER, JSON.stringify(agentMarks(), null, 2)));
        } else {
          copyFileSync(file, destination);
        }
      }
      for (const theme of ["dark", "light"]) {
        const name = `oxlen-lockup-${theme}-2048.png`;
        copyFileSync(join(brandDir, name), join(target, "assets", name));
      }
    },
  };
}


// One entry page, one script module, one style sheet, and the fonts and images the pages use. The pages run
// under a content security policy that allows no inline script, so nothing is inlined into index.html and no
// module-preload helper is emitted. The sign-in logo page is a standalone page copied in beside it. Without
// `--outDir` the pages go to the build folder, outside the sources.
export default defineConfig({
  plugins: [react(), signInLogoPage()],
  base: "/",
  resolve: { alias: generatedAlias },
  build: {
    outDir: join(uiBuildFolder, "dist"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: false,
    sourcemap: false,
    reportCompressedSize: false,
  },
});
