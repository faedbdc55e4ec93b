/**
 * The eight agent programs the workbench can run, in catalogue order. The page uses this table to present
 * and pre-check choices; the core keeps its own knowledge of the programs.
 */

export const CLI_IDS = ["claude", "codex", "kimi", "grok", "opencode", "cursor", "antigravity", "qwen"] as const;
export type CliId = (typeof CLI_IDS)[number];

export interface ModelEffortOption {
  effort: string;
  modelValue: string;
}

export interface ModelEffortRule {
  model: string;
  options: ModelEffortOption[];
}

export interface CliAdapter {
  id: CliId;
  displayName: string;
  binaryCandidates: string[];
  modelCatalogSource: "adapter" | "machine";
  modelCatalog: string[];
  modelListCommand: string[] | null;
  effortArg: string | null;
  effortValues: string[];
  modelEffortSettings: { environmentVariable: string; agent: string } | null;
  /** Present when the program takes no effort on its command line. No screen shows it. */
  effortUnsupportedReason: string | null;
  mcpConfigDelivery: { personalServers: "excluded" | "merged" } | null;
  modelValues: string[];
  modelEffortTemplate: ModelEffortRule[] | null;
}

/** A template rule: the model value is the model, a hyphen and the effort, unless an exception names it. */
function rule(model: string, efforts: string[], exceptions: Record<string, string> = {}): ModelEffortRule {
  return {
    model,
    options: efforts.map((effort) => ({ effort, modelValue: exceptions[effort] ?? `${model}-${effort}` })),
  };
}

const CODEX_MODELS = ["gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.5", "gpt-5.4", "gpt-5.4-mini"];
const ANTIGRAVITY_MODELS = [
  "gemini-3.6-flash-high",
  "gemini-3.6-flash-medium",
  "gemini-3.6-flash-low",
  "gemini-3.5-flash-high",
  "gemini-3.5-flash-medium",
  "gemini-3.5-flash-low",
  "gemini-3.1-pro-high",
  "gemini-3.1-pro-low",
  "claude-sonnet-4-6",
  "claude-opus-4-6-thinking",
  "gpt-oss-120b-medium",
];
const FIVE_EFFORTS = ["low", "medium", "high", "xhigh", "max"];
const SIX_EFFORTS = ["none", "low", "medium", "high", "xhigh", "max"];

const CURSOR_TEMPLATE: ModelEffortRule[] = [
  rule("grok-4.5", ["low", "medium", "high"], {
    low: "cursor-grok-4.5-low",
    medium: "cursor-grok-4.5-medium",
    high: "cursor-grok-4.5-high",
  }),
  rule("claude-opus-5", ["low", "medium", "high"]),
  rule("claude-opus-4-8", FIVE_EFFORTS),
  rule("claude-fable-5", FIVE_EFFORTS),
  rule("claude-sonnet-5", FIVE_EFFORTS),
  rule("claude-opus-4-7", FIVE_EFFORTS),
  rule("claude-4.6-sonnet", ["medium"]),
  rule("claude-4.6-opus", ["high", "max"]),
  rule("gemini-3.6-flash", ["minimal", "low", "medium", "high"]),
  rule("gpt-5.3-codex", ["low", "medium", "high", "xhigh"], { medium: "gpt-5.3-codex" }),
  rule("gpt-5.6-sol", SIX_EFFORTS),
  rule("gpt-5.5", ["none", "low", "medium", "high", "extra-high"]),
  rule("gpt-5.6-terra", SIX_EFFORTS),
  rule("gpt-5.4", ["low", "medium", "high", "xhigh"]),
  rule("gpt-5.2", ["low", "medium", "high", "xhigh"], { medium: "gpt-5.2" }),
  rule("gpt-5.6-luna", SIX_EFFORTS),
  rule("gpt-5.4-mini", ["none", "low", "medium", "high", "xhigh"]),
  rule("gpt-5.4-nano", ["none", "low", "medium", "high", "xhigh"]),
  rule("gpt-5.1", ["low", "medium", "high"], { medium: "gpt-5.1" }),
  rule("kimi-k3", ["low", "high", "max"]),
  rule("glm-5.2", ["high", "max"]),
];

export const CLI_CATALOGUE: readonly CliAdapter[] = [
  {
    id: "claude",
    displayName: "Claude Code",
    binaryCandidates: ["claude"],
    modelCatalogSource: "adapter",
    modelCatalog: ["claude-fable-5-1", "claude-fable-5", "claude-opus-5", "sonnet", "claude-haiku-4-5"],
    modelListCommand: null,
    effortArg: "--effort",
    effortValues: FIVE_EFFORTS,
    modelEffortSettings: null,
    effortUnsupportedReason: null,
    mcpConfigDelivery: { personalServers: "excluded" },
    modelValues: [
      "fable",
      "opus",
      "sonnet",
      "haiku",
      "claude-fable-5-1",
      "claude-fable-5",
      "claude-opus-5",
      "claude-opus-4-6",
      "claude-sonnet-4-5",
      "claude-haiku-4-5",
    ],
    modelEffortTemplate: null,
  },
  {
    id: "codex",
    displayName: "Codex",
    binaryCandidates: ["codex"],
    modelCatalogSource: "machine",
    modelCatalog: CODEX_MODELS,
    modelListCommand: null,
    effortArg: "-c",
    effortValues: ["minimal", "low", "medium", "high", "xhigh", "max", "ultra"],
    modelEffortSettings: null,
    effortUnsupportedReason: null,
    mcpConfigDelivery: { personalServers: "excluded" },
    modelValues: CODEX_MODELS,
    modelEffortTemplate: null,
  },
  {
    id: "kimi",
    displayName: "Kimi",
    binaryCandidates: ["kimi", "kimi-cli"],
    modelCatalogSource: "machine",
    modelCatalog: ["k3"],
    modelListCommand: null,
    effortArg: null,
    effortValues: [],
    modelEffortSettings: null,
    effortUnsupportedReason: "Kimi reads its thinking level from its own configuration file, not from the command line.",
    mcpConfigDelivery: null,
    modelValues: [],
    modelEffortTemplate: null,
  },
  {
    id: "grok",
    displayName: "Grok",
    binaryCandidates: ["grok", "grok-cli"],
    modelCatalogSource: "machine",
    modelCatalog: [],
    modelListCommand: ["models"],
    effortArg: "--effort",
    effortValues: ["none", "minimal", "low", "medium", "high", "xhigh", "max"],
    modelEffortSettings: null,
    effortUnsupportedReason: null,
    mcpConfigDelivery: { personalServers: "merged" },
    modelValues: [],
    modelEffortTemplate: null,
  },
  {
    id: "opencode",
    displayName: "opencode",
    binaryCandidates: ["opencode"],
    modelCatalogSource: "machine",
    modelCatalog: [],
    modelListCommand: ["models"],
    effortArg: null,
    effortValues: [],
    modelEffortSettings: { environmentVariable: "OPENCODE_CONFIG_CONTENT", agent: "build" },
    effortUnsupportedReason: null,
    mcpConfigDelivery: { personalServers: "merged" },
    modelValues: [],
    modelEffortTemplate: null,
  },
  {
    id: "cursor",
    displayName: "Cursor",
    binaryCandidates: ["cursor-agent"],
    modelCatalogSource: "machine",
    modelCatalog: [],
    modelListCommand: ["models"],
    effortArg: null,
    effortValues: ["none", "minimal", "low", "medium", "high", "xhigh", "extra-high", "max"],
    modelEffortSettings: null,
    effortUnsupportedReason: null,
    mcpConfigDelivery: { personalServers: "merged" },
    modelValues: [],
    modelEffortTemplate: CURSOR_TEMPLATE,
  },
  {
    id: "antigravity",
    displayName: "Antigravity",
    binaryCandidates: ["agy"],
    modelCatalogSource: "machine",
    modelCatalog: ANTIGRAVITY_MODELS,
    modelListCommand: ["models"],
    effortArg: null,
    effortValues: [],
    modelEffortSettings: null,
    effortUnsupportedReason: "Antigravity carries the effort inside the model identifier.",
    mcpConfigDelivery: null,
    modelValues: ANTIGRAVITY_MODELS,
    modelEffortTemplate: null,
  },
  {
    id: "qwen",
    displayName: "Qwen Code",
    binaryCandidates: ["qwen"],
    modelCatalogSource: "machine",
    modelCatalog: ["qwen3.8-max"],
    modelListCommand: null,
    effortArg: null,
    effortValues: [],
    modelEffortSettings: null,
    effortUnsupportedReason: "Qwen Code reads its reasoning effort from its settings file, not from the command line.",
    mcpConfigDelivery: { personalServers: "excluded" },
    modelValues: [],
    modelEffortTemplate: null,
  },
];

/** At least this many installed CLIs are needed to create a workstation. */
export const MIN_INSTALLED_CLIS_TO_CREATE = 1;

export function isCliId(value: unknown): value is CliId {
  return CLI_IDS.some((id) => id === value);
}

export function cliAdapter(id: string): CliAdapter | undefined {
  return CLI_CATALOGUE.find((adapter) => adapter.id === id);
}

/** The program names searched for one CLI, joined by ", ". */
export function programNamesOf(id: string): string {
  return cliAdapter(id)?.binaryCandidates.join(", ") ?? "";
}

/** Every program name searched, in catalogue order, joined by ", ". */
export function allProgramNames(): string {
  return CLI_CATALOGUE.flatMap((adapter) => adapter.binaryCandidates).join(", ");
}

/** The efforts a CLI offers for a model. */
export function effortsOfModel(id: string, model: string | null | undefined): string[] {
  const adapter = cliAdapter(id);
  if (adapter === undefined) return [];
  if (adapter.modelEffortTemplate !== null) {
    return adapter.modelEffortTemplate.find((r) => r.model === model)?.options.map((o) => o.effort) ?? [];
  }
  if (adapter.effortArg === null && adapter.modelEffortSettings === null) return [];
  return [...adapter.effortValues];
}

const MODEL_PATTERN = /^[A-Za-z0-9][A-Za-z0-9._:@/+~-]*$/;

/** Whether a CLI accepts a model and an effort (null or undefined: not given). */
export function acceptsModelAndEffort(
  id: string,
  model: string | null | undefined,
  effort: string | null | undefined,
): boolean {
  const adapter = cliAdapter(id);
  if (adapter === undefined) return false;
  const hasModel = model !== null && model !== undefined;
  if (hasModel) {
    if (!MODEL_PATTERN.test(model)) return false;
    if (adapter.modelCatalogSource === "adapter" && adapter.modelValues.length > 0 && !adapter.modelValues.includes(model)) {
      return false;
    }
  }
  if (effort === null || effort === undefined) return true;
  const template = adapter.modelEffortTemplate;
  if (adapter.effortArg === null && adapter.modelEffortSettings === null && template === null) return false;
  if (!MODEL_PATTERN.test(effort)) return false;
  if ((adapter.modelEffortSettings !== null || template !== null) && !hasModel) return false;
  if (template !== null) {
    return template.some((r) => r.model === model && r.options.some((o) => o.effort === effort));
  }
  return adapter.effortValues.length === 0 || adapter.effortValues.includes(effort);
}

/** The model identifier a CLI with an effort template is started with for a model and an effort. */
export function modelValueFor(id: string, model: string, effort: string | null | undefined): string {
  const template = cliAdapter(id)?.modelEffortTemplate;
  if (template === null || template === undefined || effort === null || effort === undefined) return model;
  return template.find((r) => r.model === model)?.options.find((o) => o.effort === effort)?.modelValue ?? model;
}
