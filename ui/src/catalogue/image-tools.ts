import { z } from "zod";
import { catalogueTexts } from "./texts";

/** The local image tools, in the order in which they are tried. */
export interface ImageTool {
  id: string;
  displayName: string;
  models: ReadonlyArray<{ id: string; imagesPerCall: number }>;
  setupHint: string;
}

export const IMAGE_TOOLS: readonly ImageTool[] = [
  {
    id: "grok-imagine",
    displayName: "Grok Imagine",
    models: [{ id: "grok-imagine-image-quality", imagesPerCall: 1 }],
    setupHint:
      "Install the grok command-line program so it is on your PATH, then run grok once without arguments to sign in; image generation also needs a paid tier of the vendor's service.",
  },
  {
    id: "codex-image",
    displayName: "Codex Image",
    models: [{ id: "image_gen", imagesPerCall: 1 }],
    setupHint:
      "Install the Codex command-line program from its published package and sign in once with codex login; its built-in image tool bills through that sign-in and needs no API key.",
  },
  {
    id: "antigravity-gemini",
    displayName: "Antigravity Gemini Image",
    models: [{ id: "gemini-3.6-flash", imagesPerCall: 1 }],
    setupHint:
      "Install the Antigravity command-line program with the vendor's install script, then run agy once without arguments to sign in.",
  },
];

export function imageTool(id: string): ImageTool | undefined {
  return IMAGE_TOOLS.find((tool) => tool.id === id);
}

/** Whether a model id belongs to a tool. */
export function imageToolHasModel(id: string, modelId: string): boolean {
  return imageTool(id)?.models.some((model) => model.id === modelId) ?? false;
}

export interface ImageToolRow {
  id: string;
  displayName: string;
  attemptPosition: number;
  installed: boolean;
  authenticated: boolean;
  usable: boolean;
  detail: string;
  setupHint: string;
}

// A status without a text id names no tool; a flag that is not `true` counts as not set.
const toolStatusSchema = z.object({
  id: z.string(),
  installed: z.boolean().catch(false),
  authenticated: z.boolean().catch(false),
  detail: z.string().optional().catch(undefined),
});
const toolStatusListSchema = z.array(toolStatusSchema.optional().catch(undefined)).catch([]);

/** One row per tool of the table, in table order, from the core's status list; unknown ids are ignored. */
export function imageToolRows(statuses: unknown): ImageToolRow[] {
  const list = toolStatusListSchema.parse(statuses);
  return IMAGE_TOOLS.map((tool, index) => {
    const entry = list.find((candidate) => candidate?.id === tool.id);
    const installed = entry?.installed === true;
    const authenticated = entry?.authenticated === true;
    return {
      id: tool.id,
      displayName: tool.displayName,
      attemptPosition: index + 1,
      installed,
      authenticated,
      usable: installed && authenticated,
      detail: entry?.detail ?? catalogueTexts.imageToolNotProbed,
      setupHint: tool.setupHint,
    };
  });
}
