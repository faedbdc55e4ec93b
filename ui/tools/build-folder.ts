import { join } from "node:path";
import { fileURLToPath } from "node:url";

/**
 * Where the page's build writes what it makes: the folder "build/ui" at the top of the checkout, which is the
 * page's folder in CMake's default build tree, so nothing the build makes lands beside the sources. The
 * bridge's generated command module, the pages of a build run without `--outDir` and the browser tests'
 * screenshots all go there. tsconfig.json names the generated folder too (`paths`), since a TypeScript
 * configuration cannot import it.
 */
export const uiBuildFolder = fileURLToPath(new URL("../../build/ui/", import.meta.url));

/** The folder of the generated modules, imported as "#generated/<name>". */
export const generatedFolder = join(uiBuildFolder, "generated");

/** The import alias of `generatedFolder`, for the bundler and the test runner. */
export const generatedAlias = { "#generated": generatedFolder };
