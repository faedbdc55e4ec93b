import type { MediaModel, MediaSelection } from "./model";
import { mediaTexts as T, type MediaKind } from "./texts";

export interface ReadinessCard {
  kind: MediaKind;
  level: "ready" | "action";
  headline: string;
  detail: string;
  action: string | null;
}

/** What image generation can do now: the usable tools in attempt order, the key, the image models marked. */
export function imageReadiness(usableTools: readonly string[], keyValid: boolean, imageModels: number): ReadinessCard {
  const apiFallback = keyValid && imageModels > 0;
  if (usableTools.length === 0) {
    return apiFallback
      ? { kind: "image", level: "ready", headline: T.imageViaApi, detail: T.imageViaApiDetail(imageModels), action: null }
      : { kind: "image", level: "action", headline: T.imageBlocked, detail: T.imageBlockedDetail, action: T.imageBlockedAction };
  }
  const tools = usableTools.join(" → ");
  return apiFallback
    ? { kind: "image", level: "ready", headline: T.imageReady, detail: T.imageReadyWithFallback(tools), action: null }
    : {
        kind: "image",
        level: "ready",
        headline: T.imageReady,
        detail: T.imageReadyWithoutFallback(tools),
        action: T.imageReadyAction,
      };
}

export function videoReadiness(keyValid: boolean, videoModels: number): ReadinessCard {
  const detail = (rest: string) => `${T.videoLead} ${rest}`;
  if (!keyValid) {
    return { kind: "video", level: "action", headline: T.videoBlocked, detail: detail(T.videoNoKey), action: T.videoNoKeyAction };
  }
  if (videoModels === 0) {
    return { kind: "video", level: "action", headline: T.videoBlocked, detail: detail(T.videoNoModel), action: T.videoNoModelAction };
  }
  return { kind: "video", level: "ready", headline: T.videoReady, detail: detail(T.videoReadyDetail(videoModels)), action: null };
}

/** A text for searching: trimmed, without diacritics, lower-cased. */
export function searchable(text: string): string {
  return text.trim().normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

export interface ProviderGroup {
  provider: string;
  models: MediaModel[];
}

const collator = new Intl.Collator("pt-BR");

/** The models that match a search, grouped by provider; groups and models in locale order. */
export function searchCatalogue(models: readonly MediaModel[], search: string): ProviderGroup[] {
  const needle = searchable(search);
  const matching =
    needle === ""
      ? models
      : models.filter((model) =>
          [model.id, model.name, model.provider, model.description].some((field) => searchable(field).includes(needle)),
        );
  const groups = new Map<string, MediaModel[]>();
  for (const model of matching) {
    const group = groups.get(model.provider);
    if (group === undefined) groups.set(model.provider, [model]);
    else group.push(model);
  }
  return Array.from(groups, ([provider, list]) => ({
    provider,
    models: [...list].sort((a, b) => collator.compare(a.name, b.name)),
  })).sort((a, b) => collator.compare(a.provider, b.provider));
}

/** The selected models of a kind, in attempt order, skipping ids the catalogue does not hold. */
export function selectedModels(models: readonly MediaModel[], ids: readonly string[]): MediaModel[] {
  return ids.flatMap((id) => models.find((model) => model.id === id) ?? []);
}

/** A selection with one id ticked (appended) or unticked (removed). */
export function toggleSelection(selection: MediaSelection, kind: MediaKind, id: string, selected: boolean): MediaSelection {
  if (selected === selection[kind].includes(id)) return selection;
  const list = selection[kind].filter((existing) => existing !== id);
  return { ...selection, [kind]: selected ? [...list, id] : list };
}

/** A selection with one id swapped with its neighbour; unchanged at the ends or for an id not in the list. */
export function moveSelection(selection: MediaSelection, kind: MediaKind, id: string, direction: -1 | 1): MediaSelection {
  const list = [...selection[kind]];
  const index = list.indexOf(id);
  const target = index + direction;
  if (index < 0 || target < 0 || target >= list.length) return selection;
  [list[index], list[target]] = [list[target]!, list[index]!];
  return { ...selection, [kind]: list };
}

/** The element-id form of a model id: every run of characters outside a-z and 0-9 becomes "-". */
export function modelSlug(id: string): string {
  return id.replace(/[^a-z0-9]+/gi, "-");
}

const usd = new Intl.NumberFormat("pt-BR", { style: "currency", currency: "USD", minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function formatUsd(amount: number): string {
  return usd.format(amount);
}

/** A date-time for Brazilian Portuguese readers (medium date, short time); the raw text when it does not parse. */
export function formatValidatedAt(text: string): string {
  const time = Date.parse(text);
  if (Number.isNaN(time)) return text;
  return new Intl.DateTimeFormat("pt-BR", { dateStyle: "medium", timeStyle: "short" }).format(new Date(time));
}
