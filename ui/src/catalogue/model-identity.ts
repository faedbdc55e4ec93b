import { cliAdapter, CLI_CATALOGUE } from "./cli-catalogue";
import { imageTool } from "./image-tools";
import { catalogueTexts } from "./texts";
import { entryOf } from "../state/tables";

/** Vendors a model can belong to, with the names the panels show. */
export const VENDOR_NAMES = {
  anthropic: "Anthropic",
  openai: "OpenAI",
  xai: "xAI",
  moonshot: "Moonshot AI",
  "z-ai": "Z.ai",
  alibaba: "Alibaba",
  deepseek: "DeepSeek",
  google: "Google",
  meta: "Meta",
  mistral: "Mistral AI",
  nvidia: "NVIDIA",
  microsoft: "Microsoft",
  minimax: "MiniMax",
  cohere: "Cohere",
  perplexity: "Perplexity",
  amazon: "Amazon",
  baidu: "Baidu",
  bytedance: "ByteDance",
  xiaomi: "Xiaomi",
  cursor: "Cursor",
  opencode: "OpenCode",
  antigravity: "Google Antigravity",
  openrouter: "OpenRouter",
  unknown: catalogueTexts.unknownVendor,
} as const;

export type Vendor = keyof typeof VENDOR_NAMES;

export function vendorName(vendor: Vendor): string {
  return VENDOR_NAMES[vendor];
}

const OPENROUTER_HOSTED = [
  "ai21", "aion-labs", "allenai", "anthracite-org", "arcee-ai", "cognitivecomputations", "deepcogito", "gryphe",
  "ibm-granite", "inception", "inclusionai", "kwaipilot", "liquid", "mancer", "meituan", "morph", "nex-agi",
  "nousresearch", "openchat", "perceptron", "poolside", "rekaai", "relace", "sakana", "sao10k", "stepfun",
  "tencent", "thedrummer", "thinkingmachines", "undi95", "upstage", "writer",
];

/** Provider segments of a model path, lower-cased, to their vendor. "openrouter" is only a last resort. */
const PROVIDER_ALIASES: ReadonlyMap<string, Vendor> = new Map<string, Vendor>([
  ["anthropic", "anthropic"],
  ["openai", "openai"],
  ["x-ai", "xai"],
  ["xai", "xai"],
  ["moonshot", "moonshot"],
  ["moonshotai", "moonshot"],
  ["z-ai", "z-ai"],
  ["zai", "z-ai"],
  ["zhipuai", "z-ai"],
  ["alibaba", "alibaba"],
  ["alibabacloud", "alibaba"],
  ["dashscope", "alibaba"],
  ["qwen", "alibaba"],
  ["deepseek", "deepseek"],
  ["google", "google"],
  ["googleai", "google"],
  ["google-vertex", "google"],
  ["vertex", "google"],
  ["meta", "meta"],
  ["meta-llama", "meta"],
  ["mistral", "mistral"],
  ["mistralai", "mistral"],
  ["bedrock", "amazon"],
  ["amazon-bedrock", "amazon"],
  ["amazon", "amazon"],
  ["cursor", "cursor"],
  ["opencode", "opencode"],
  ["nvidia", "nvidia"],
  ["microsoft", "microsoft"],
  ["minimax", "minimax"],
  ["cohere", "cohere"],
  ["perplexity", "perplexity"],
  ["baidu", "baidu"],
  ["xiaomi", "xiaomi"],
  ["bytedance", "bytedance"],
  ["bytedance-seed", "bytedance"],
  ...OPENROUTER_HOSTED.map((provider): [string, Vendor] => [provider, "openrouter"]),
]);

/** Model-name prefixes by vendor, in the order they are tried. */
const NAME_PREFIXES: ReadonlyArray<[Vendor, readonly string[]]> = [
  ["anthropic", ["claude", "opus", "fable", "sonnet", "haiku"]],
  ["openai", ["gpt", "chatgpt", "codex", "dall-e", "dalle", "o1", "o3", "o4"]],
  ["xai", ["grok"]],
  ["moonshot", ["kimi", "k2", "k3"]],
  ["z-ai", ["glm"]],
  ["alibaba", ["qwen", "qwq"]],
  ["deepseek", ["deepseek"]],
  ["google", ["gemini", "gemma"]],
  ["meta", ["llama", "codellama"]],
  ["mistral", ["mistral", "mixtral", "magistral", "ministral", "codestral", "devstral"]],
  ["nvidia", ["nemotron"]],
  ["microsoft", ["phi", "wizardlm"]],
  ["minimax", ["minimax"]],
  ["cohere", ["command"]],
  ["perplexity", ["sonar"]],
  ["amazon", ["nova"]],
  ["baidu", ["ernie"]],
  ["bytedance", ["doubao", "seed"]],
  ["xiaomi", ["mimo"]],
  ["cursor", ["composer"]],
];

/** A prefix matches when the name starts with it and no lower-case letter follows ("grokker" is not grok). */
function nameHasPrefix(name: string, prefix: string): boolean {
  if (!name.startsWith(prefix)) return false;
  const next = name.charAt(prefix.length);
  return next === "" || !/[a-z]/.test(next);
}

function cutAtColon(text: string): string {
  const colon = text.indexOf(":");
  return colon < 0 ? text : text.slice(0, colon);
}

function dropCursorPrefix(text: string): string {
  return text.startsWith("cursor-") ? text.slice("cursor-".length) : text;
}

/** The vendor of a model id, from its provider path first and its name second. */
export function vendorOfModel(id: string | null | undefined): Vendor {
  if (id === null || id === undefined || id === "") return "unknown";
  const segments = id.toLowerCase().split("/");
  const name = dropCursorPrefix(cutAtColon(segments[segments.length - 1]!));
  const providers = segments.slice(0, -1).map((p) => (p.startsWith("~") ? p.slice(1) : p));
  for (const provider of providers) {
    const vendor = PROVIDER_ALIASES.get(provider);
    if (vendor !== undefined) return vendor;
  }
  for (const [vendor, prefixes] of NAME_PREFIXES) {
    if (prefixes.some((prefix) => nameHasPrefix(name, prefix))) return vendor;
  }
  if (providers.includes("openrouter")) return "openrouter";
  return "unknown";
}

const VERSION_PIECE = /^\d+(?:\.\d+)*$/;
const isVersion = (piece: string) => VERSION_PIECE.test(piece);
const capitalise = (text: string) => (text === "" ? text : text.charAt(0).toUpperCase() + text.slice(1));

/** The pieces of a model name that labels are built from. */
export function modelNamePieces(id: string): string[] {
  const segments = id.split("/");
  let name = dropCursorPrefix(cutAtColon(segments[segments.length - 1]!).toLowerCase());
  name = name.replace(/-(?:19|20)\d{6}$/, "");
  const pieces: string[] = [];
  for (const piece of name.split("-")) {
    if (piece === "") continue;
    const glued = /^([a-z]{2,})(\d.*)$/.exec(piece);
    if (glued !== null) pieces.push(glued[1]!, glued[2]!);
    else pieces.push(piece);
  }
  // Runs of pieces made of digits alone are one version: "4", "6" give "4.6"; "3.8" and "1" stay apart.
  const joined: string[] = [];
  let previousWasDigits = false;
  for (const piece of pieces) {
    const digits = /^\d+$/.test(piece);
    if (digits && previousWasDigits) joined[joined.length - 1] += `.${piece}`;
    else joined.push(piece);
    previousWasDigits = digits;
  }
  return joined;
}

interface LabelParts {
  parts: string[];
  fullName: string;
}

const NAMED_FAMILIES: Readonly<Record<string, string>> = { grok: "Grok", qwen: "Qwen", glm: "GLM", gemini: "Gemini" };
const CLAUDE_WORDS = ["opus", "fable", "sonnet", "haiku"];

function labelParts(id: string): LabelParts {
  const pieces = modelNamePieces(id);
  const first = pieces[0] ?? "";
  let parts: string[];
  let full: string[];

  if (/^k\d+$/.test(first) || first === "kimi") {
    const k = pieces.find((p) => /^k\d+$/.test(p));
    parts = k === undefined ? ["Kimi"] : ["Kimi", k.toUpperCase()];
    full = parts;
  } else if (first === "claude" || CLAUDE_WORDS.includes(first)) {
    const rest = pieces.filter((p) => p !== "claude");
    const familyIndex = ((): number => {
      const named = rest.findIndex((p) => CLAUDE_WORDS.includes(p));
      return named >= 0 ? named : rest.findIndex((p) => /^[a-z]+$/.test(p));
    })();
    const family = familyIndex >= 0 ? rest[familyIndex]! : "claude";
    const versionIndex = rest.findIndex(isVersion);
    const version = versionIndex >= 0 ? rest[versionIndex]! : "5";
    const extras = rest.filter((_, i) => i !== familyIndex && i !== versionIndex);
    parts = [capitalise(family), version];
    full = ["Claude", capitalise(family), version, ...extras.map(capitalise)];
  } else if (first === "gpt") {
    const after = pieces.slice(1);
    if (after[0] === "oss") {
      parts = after[1] === undefined ? ["GPT-OSS"] : ["GPT-OSS", after[1]];
      full = ["GPT-OSS", ...after.slice(1).map(capitalise)];
    } else {
      const word = after.find((p) => !isVersion(p));
      const version = after.find(isVersion);
      parts = ["GPT", word === undefined ? "" : capitalise(word), version ?? ""];
      full = parts;
    }
  } else if (first === "deepseek") {
    const after = pieces.slice(1);
    const version = after.find(isVersion);
    const words = after.filter((p) => !isVersion(p));
    const word = words[0];
    if (version !== undefined && word !== undefined) parts = ["Deep", `${version}-${word}`];
    else if (version !== undefined || word !== undefined) parts = ["Deep", (version ?? word)!];
    else parts = ["Deep"];
    full = ["DeepSeek", version ?? "", ...words.map(capitalise)];
  } else if (entryOf(NAMED_FAMILIES, first) !== undefined) {
    const after = pieces.slice(1);
    parts = [entryOf(NAMED_FAMILIES, first)!, after.find(isVersion) ?? "", ...after.filter((p) => !isVersion(p))];
    full = parts;
  } else {
    const version = pieces.slice(1).find(isVersion);
    parts = [capitalise(first), version ?? ""];
    full = pieces.map((p) => (isVersion(p) ? p : capitalise(p)));
  }

  parts = parts.filter((p) => p !== "");
  if (parts.length === 0) {
    const fallback = id.trim().slice(0, 14);
    return { parts: [fallback], fullName: fallback };
  }
  return { parts, fullName: full.filter((p) => p !== "").join(" ") };
}

const SHORT_LABEL_MAX = 14;

/** A label of at most 14 characters, or undefined for an empty id. */
export function modelShortLabel(id: string | null | undefined): string | undefined {
  if (id === null || id === undefined || id === "") return undefined;
  const { parts } = labelParts(id);
  let label = parts[0] ?? "";
  for (const part of parts.slice(1)) {
    const longer = `${label} ${part}`;
    if (longer.length > SHORT_LABEL_MAX) break;
    label = longer;
  }
  return label.slice(0, SHORT_LABEL_MAX);
}

/** The model's full name, or undefined for an empty id. */
export function modelFullName(id: string | null | undefined): string | undefined {
  if (id === null || id === undefined || id === "") return undefined;
  return labelParts(id).fullName;
}

type EffortSource = { kind: "spawn" } | { kind: "model-id" } | { kind: "unsupported"; origin: string };

interface CliModelDefaults {
  vendor: Vendor;
  familyLabel: string;
  defaultOrigin: string;
  effort: EffortSource;
}

/** Per-program defaults: whose models it serves and where its own defaults are read from. */
export const CLI_MODEL_DEFAULTS: Readonly<Record<string, CliModelDefaults>> = {
  claude: { vendor: "anthropic", familyLabel: "Claude", defaultOrigin: "~/.claude/settings.json", effort: { kind: "spawn" } },
  codex: { vendor: "openai", familyLabel: "GPT", defaultOrigin: "~/.codex/config.toml", effort: { kind: "spawn" } },
  kimi: {
    vendor: "moonshot",
    familyLabel: "Kimi K3",
    defaultOrigin: "default_model no config.toml do Kimi",
    effort: { kind: "unsupported", origin: "[thinking] do ~/.kimi-code/config.toml" },
  },
  grok: { vendor: "xai", familyLabel: "Grok", defaultOrigin: '"grok models"', effort: { kind: "spawn" } },
  opencode: { vendor: "opencode", familyLabel: "opencode", defaultOrigin: "~/.config/opencode/opencode.json", effort: { kind: "spawn" } },
  cursor: { vendor: "cursor", familyLabel: "Auto", defaultOrigin: '"cursor-agent models"', effort: { kind: "model-id" } },
  antigravity: {
    vendor: "antigravity",
    familyLabel: "Gemini",
    defaultOrigin: "~/.gemini/antigravity-cli/settings.json",
    effort: { kind: "model-id" },
  },
  qwen: {
    vendor: "alibaba",
    familyLabel: "Qwen",
    defaultOrigin: "~/.qwen/settings.json",
    effort: { kind: "unsupported", origin: "model.reasoningEffort do ~/.qwen/settings.json" },
  },
};

/** Every effort word any adapter knows. */
export const KNOWN_EFFORT_WORDS: ReadonlySet<string> = new Set(CLI_CATALOGUE.flatMap((a) => a.effortValues));

/** The effort words a CLI's model values end with ("high", "medium", "low" for Antigravity). */
export function effortSuffixesOf(cliId: string): Set<string> {
  const values = cliAdapter(cliId)?.modelValues ?? [];
  const suffixes = new Set<string>();
  for (const value of values) {
    const last = value.split("-").pop()!.toLowerCase();
    if (KNOWN_EFFORT_WORDS.has(last)) suffixes.add(last);
  }
  return suffixes;
}

/** The effort a model value carries for a CLI, if any. */
export function effortOfModelValue(cliId: string, value: string): string | undefined {
  const template = cliAdapter(cliId)?.modelEffortTemplate;
  if (template !== null && template !== undefined) {
    for (const rule of template) {
      const option = rule.options.find((o) => o.modelValue === value);
      if (option !== undefined) return option.effort;
    }
    return undefined;
  }
  const last = value.split("-").pop()!.toLowerCase();
  return effortSuffixesOf(cliId).has(last) ? last : undefined;
}

/** Cuts "-{effort}" off the end of a model, compared without case. */
export function withoutEffort(model: string, effort: string): string {
  const ending = `-${effort.toLowerCase()}`;
  return model.toLowerCase().endsWith(ending) ? model.slice(0, model.length - ending.length) : model;
}

export interface PanelModelInput {
  cliId?: string | null;
  model?: string | null;
  effort?: string | null;
  resolvedDefaultModel?: string | null;
  resolvedDefaultEffort?: string | null;
  imageCliId?: string | null;
}

export interface PanelModelDescription {
  vendor: Vendor;
  vendorName: string;
  modelLabel: string;
  effortLabel: string;
  modelDescription: string;
  isResolvedFromCliDefault: boolean;
}

const present = (text: string | null | undefined): string | undefined => {
  if (typeof text !== "string") return undefined;
  const trimmed = text.trim();
  return trimmed === "" ? undefined : trimmed;
};

/** What a panel shows of its model and effort, and the sentences that say where they came from. */
export function describePanelModel(input: PanelModelInput): PanelModelDescription {
  const cliId = present(input.cliId) ?? "";
  const defaults: CliModelDefaults = entryOf(CLI_MODEL_DEFAULTS, cliId) ?? {
    vendor: "unknown",
    familyLabel: cliId,
    defaultOrigin: cliId,
    effort: { kind: "spawn" },
  };
  const displayName = cliAdapter(cliId)?.displayName ?? cliId;
  const spawnModel = present(input.model);
  const model = spawnModel ?? present(input.resolvedDefaultModel);
  const fromDefault = spawnModel === undefined;
  const spawnEffort = present(input.effort)?.toLowerCase();
  const defaultEffort = fromDefault ? present(input.resolvedDefaultEffort)?.toLowerCase() : undefined;

  let shownModel = model;
  let effortLabel: string;
  let effortSentence: string;
  const embedded =
    defaults.effort.kind === "model-id" && model !== undefined ? effortOfModelValue(cliId, model)?.toLowerCase() : undefined;
  if (spawnEffort !== undefined) {
    effortLabel = spawnEffort;
    effortSentence = catalogueTexts.effortFromSpawn(spawnEffort);
  } else if (embedded !== undefined && model !== undefined) {
    effortLabel = embedded;
    effortSentence = catalogueTexts.effortFromModelId(embedded);
    shownModel = withoutEffort(model, embedded);
  } else if (defaultEffort !== undefined) {
    effortLabel = defaultEffort;
    effortSentence = catalogueTexts.effortFromDefault(defaultEffort, displayName, defaults.defaultOrigin);
  } else {
    effortLabel = "default";
    const source = defaults.effort;
    effortSentence =
      catalogueTexts.effortDefaultPrefix +
      (source.kind === "unsupported"
        ? catalogueTexts.effortDefaultUnsupported(displayName, source.origin)
        : source.kind === "model-id"
          ? catalogueTexts.effortDefaultModelId(displayName)
          : catalogueTexts.effortDefaultSpawn(displayName));
  }

  const imageCliId = present(input.imageCliId);
  const imageSentence =
    imageCliId === undefined ? undefined : catalogueTexts.imageToolSentence(imageTool(imageCliId)?.displayName ?? imageCliId);
  const join = (...sentences: Array<string | undefined>) =>
    sentences.filter((s): s is string => s !== undefined && s.trim() !== "").join(" ");

  if (model === undefined || shownModel === undefined) {
    return {
      vendor: defaults.vendor,
      vendorName: vendorName(defaults.vendor),
      modelLabel: defaults.familyLabel,
      effortLabel,
      modelDescription: join(
        catalogueTexts.noModel(displayName, defaults.defaultOrigin, defaults.familyLabel),
        effortSentence,
        imageSentence,
      ),
      isResolvedFromCliDefault: fromDefault,
    };
  }

  const byName = vendorOfModel(model);
  const vendor = byName === "unknown" ? defaults.vendor : byName;
  const fullName = modelFullName(shownModel) ?? shownModel;
  const modelSentence =
    fullName + (fromDefault ? catalogueTexts.modelFromDefault(displayName, defaults.defaultOrigin) : ".");
  return {
    vendor,
    vendorName: vendorName(vendor),
    modelLabel: modelShortLabel(shownModel) ?? shownModel,
    effortLabel,
    modelDescription: join(modelSentence, effortSentence, imageSentence),
    isResolvedFromCliDefault: fromDefault,
  };
}
