import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// One entry page, one script module, one style sheet, and the fonts and images the pages use. The pages run
// under a content security policy that allows no inline script, so nothing is inlined into index.html and no
// module-preload helper is emitted.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: false,
    sourcemap: false,
    reportCompressedSize: false,
  },
});
