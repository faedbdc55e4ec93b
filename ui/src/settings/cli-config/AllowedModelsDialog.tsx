import { useState, type RefObject } from "react";
import { ModalDialog } from "../../controls/ModalDialog";
import { cliAdapter } from "../../catalogue/cli-catalogue";
import type { OrchestratorModelPreference } from "../model-picker/entries";
import { nextAllowedModels, useModelListing, withId } from "../model-picker/listing";
import { ModelListPicker } from "../model-picker/ModelListPicker";
import { cliConfigTexts as T } from "./texts";

/** The models one CLI may use, chosen from its live listing; the orchestrator's default is pinned here too. */
export function AllowedModelsDialog({
  cliId,
  allowedModels,
  orchestratorModel,
  changeAllowedModels,
  toggleOrchestratorModel,
  returnFocusRef,
  onClose,
}: {
  cliId: string;
  allowedModels: readonly string[];
  orchestratorModel: OrchestratorModelPreference | null;
  changeAllowedModels: (cliId: string, models: string[]) => void;
  toggleOrchestratorModel: (cliId: string, model: string) => void;
  returnFocusRef: RefObject<HTMLElement | null>;
  onClose: () => void;
}) {
  const panelId = `cli-models-${cliId}`;
  const listing = useModelListing(cliId, T.listingFailed);
  const [initiallySelected] = useState(() => [...allowedModels]);
  const [retained, setRetained] = useState(() =>
    orchestratorModel !== null && orchestratorModel.cliId === cliId ? withId(allowedModels, orchestratorModel.model) : [...allowedModels],
  );
  const [filter, setFilter] = useState("");
  return (
    <ModalDialog
      id={panelId}
      titleId={`${panelId}-title`}
      title={T.modelsTitle(cliAdapter(cliId)?.displayName ?? cliId)}
      describedById={`${panelId}-hint`}
      size="large"
      returnFocusRef={returnFocusRef}
      onClose={onClose}
    >
      <ModelListPicker
        panelId={panelId}
        hintId={`${panelId}-hint`}
        cliId={cliId}
        models={listing.models}
        modelLabels={listing.modelLabels}
        allowedModels={allowedModels}
        initiallySelectedModels={initiallySelected}
        retainedModels={retained}
        filterText={filter}
        isLoading={listing.isLoading}
        errorMessage={listing.errorMessage}
        listingErrorMessage={listing.listingErrorMessage}
        orchestratorModel={orchestratorModel}
        onFilterChange={setFilter}
        onFilterClear={() => setFilter("")}
        onModelChange={(id, checked) => {
          if (checked) setRetained((current) => withId(current, id));
          changeAllowedModels(cliId, nextAllowedModels(allowedModels, listing.models, id, checked));
        }}
        onToggleOrchestratorModel={(id) => toggleOrchestratorModel(cliId, id)}
      />
    </ModalDialog>
  );
}
