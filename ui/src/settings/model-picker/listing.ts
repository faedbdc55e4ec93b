import { useEffect, useState } from "react";
import { z } from "zod";
import { travik } from "../../bridge/access";
import { readAnswer } from "../../state/holder";
import { failureText, useMounted } from "../shared/answers";

const listingSchema = z.object({
  models: z.array(z.string()),
  modelLabels: z.record(z.string(), z.string()).optional(),
  errorMessage: z.string().optional(),
});

export interface ModelListingState {
  models: readonly string[];
  modelLabels: Readonly<Record<string, string>> | undefined;
  isLoading: boolean;
  /** The request failed. */
  errorMessage: string | null;
  /** The listing came back with a problem the user should read. */
  listingErrorMessage: string | null;
}

/** A CLI's model listing, asked once when the dialog that shows it opens. */
export function useModelListing(cliId: string, failed: string): ModelListingState {
  const mounted = useMounted();
  const [state, setState] = useState<ModelListingState>({
    models: [],
    modelLabels: undefined,
    isLoading: true,
    errorMessage: null,
    listingErrorMessage: null,
  });
  useEffect(() => {
    travik()
      .listCliModels({ cliId })
      .then((answer) => readAnswer(listingSchema, answer, "cli_list_models"))
      .then(
        (listing) =>
          mounted.current &&
          setState({
            models: listing.models,
            modelLabels: listing.modelLabels,
            isLoading: false,
            errorMessage: null,
            listingErrorMessage: listing.errorMessage ?? null,
          }),
        (error: unknown) =>
          mounted.current &&
          setState({
            models: [],
            modelLabels: undefined,
            isLoading: false,
            errorMessage: failureText(error, failed),
            listingErrorMessage: null,
          }),
      );
  }, [cliId, failed, mounted]);
  return state;
}

/** A list with `id` added once, keeping its order. */
export function withId(list: readonly string[], id: string): string[] {
  return list.includes(id) ? [...list] : [...list, id];
}

/**
 * The allowed list after a checkbox change: the ids of the listing first, in listing order, then the others
 * in their former order.
 */
export function nextAllowedModels(allowed: readonly string[], listing: readonly string[], id: string, checked: boolean): string[] {
  const chosen = new Set(allowed);
  if (checked) chosen.add(id);
  else chosen.delete(id);
  const listed = listing.filter((model) => chosen.has(model));
  const rest = [...allowed, id].filter((model, index, all) => chosen.has(model) && !listing.includes(model) && all.indexOf(model) === index);
  return [...listed, ...rest];
}
