import { useEffect, useRef, useState, type RefObject } from "react";
import { CLI_CATALOGUE, cliAdapter, effortsOfModel, isCliId } from "../../catalogue/cli-catalogue";
import { ModalDialog } from "../../controls/ModalDialog";
import {
  profileDescription,
  profileLabel,
  PROFILE_IDS,
  useCustomProfileModelsState,
  useDefaultProfileState,
  type CustomProfileModels,
  type ModelConfiguration,
  type ProfileId,
} from "../../profiles";
import { useEnabledClisState, useOrchestratorModelState, type EnabledClisState, type OrchestratorModelSnapshot, type OrchestratorModelState } from "../cli-config/holders";
import { ErrorLine, Notice, SettingsSection, StatusText } from "../frame/blocks";
import type { LeaderboardCategory } from "../leaderboard/categories";
import { useLeaderboardCategoriesState } from "../leaderboard/holders";
import { useModelListing, withId } from "../model-picker/listing";
import { ModelListPicker } from "../model-picker/ModelListPicker";
import {
  addConfiguration,
  captureCost,
  configurationForModel,
  costText,
  modelsOf,
  PER_EFFORT_CLIS,
  removeConfiguration,
  removeModel,
} from "./custom-models";
import { developmentProfileTexts as T } from "./texts";
import "./development-profiles.css";

/** The leaderboard page's two profile sections: the global default profile and the Custom selection. */
export function DefaultProfileSections() {
  const [profile, profileState] = useDefaultProfileState();
  const [selection, selectionState] = useCustomProfileModelsState();
  return (
    <>
      <SettingsSection titleId="default-development-profile-title" title={T.defaultTitle} help={T.defaultHelp}>
        <ErrorLine message={profile.errorMessage} />
        <ProfileCardGroup
          groupName="default-development-profile"
          legend={T.defaultLegend}
          selectedProfileId={profile.profileId}
          isDisabled={profile.isLoading}
          onSelect={(id) => void profileState.choose(id)}
        />
      </SettingsSection>
      <SettingsSection titleId="custom-profile-models-title" title={T.customTitle} help={T.customHelp}>
        <ErrorLine message={selection.errorMessage} />
        <CustomModelsEditor
          panelId="default-development-profile-custom"
          selectedModelsByCliId={selection.selectedModelsByCliId}
          onChangeSelectedModels={(cliId, configurations) => void selectionState.setConfigurations(cliId, configurations)}
        />
      </SettingsSection>
    </>
  );
}

export function ProfileCardGroup({
  groupName,
  legend,
  selectedProfileId,
  isDisabled,
  onSelect,
}: {
  groupName: string;
  legend: string;
  selectedProfileId: ProfileId;
  isDisabled: boolean;
  onSelect: (id: ProfileId) => void;
}) {
  return (
    <fieldset className="settings-fieldset" disabled={isDisabled}>
      <legend className="settings-caps">{legend}</legend>
      <div className="profile-cards">
        {PROFILE_IDS.map((id) => {
          const inputId = `${groupName}-${id}`;
          const selected = id === selectedProfileId;
          return (
            <label key={id} className="settings-card profile-card" data-selected={selected ? "true" : "false"}>
              <span className="profile-card-head">
                <input
                  id={inputId}
                  type="radio"
                  className="radio"
                  name={groupName}
                  value={id}
                  checked={selected}
                  aria-describedby={`${inputId}-description`}
                  onChange={() => onSelect(id)}
                />
                <span className="settings-card-title">{profileLabel(id)}</span>
              </span>
              <span id={`${inputId}-description`} className="help">
                {profileDescription(id)}
              </span>
            </label>
          );
        })}
      </div>
    </fieldset>
  );
}

const configurationsOf = (selection: CustomProfileModels, cliId: string): readonly ModelConfiguration[] =>
  isCliId(cliId) ? (selection[cliId] ?? []) : [];

/** The Custom selection, one CLI at a time: a trigger per CLI that opens that CLI's model list. */
export function CustomModelsEditor({
  panelId,
  selectedModelsByCliId,
  onChangeSelectedModels,
}: {
  panelId: string;
  selectedModelsByCliId: CustomProfileModels;
  onChangeSelectedModels: (cliId: string, configurations: ModelConfiguration[]) => void;
}) {
  const [orchestrator, orchestratorState] = useOrchestratorModelState();
  const categories = useLeaderboardCategoriesState();
  const [enabled, enabledState] = useEnabledClisState();
  const [openCli, setOpenCli] = useState<string | null>(null);
  const triggers = useRef(new Map<string, HTMLButtonElement>());
  const returnFocus = useRef<HTMLElement | null>(null);
  const empty = Object.values(selectedModelsByCliId).every((list) => (list?.length ?? 0) === 0);

  return (
    <div id={panelId} className="custom-models">
      {empty && (
        <Notice role="status">
          <p>{T.emptySelection}</p>
        </Notice>
      )}
      <ErrorLine message={orchestrator.errorMessage} />
      <ErrorLine message={categories.errorMessage} />
      <ErrorLine message={enabled.errorMessage} />
      <div className="custom-models-triggers" role="group" aria-label={T.triggers}>
        {CLI_CATALOGUE.map((adapter) => {
          const isEnabled = enabled.enabledCliIds.includes(adapter.id);
          const count = isEnabled ? T.configurations(configurationsOf(selectedModelsByCliId, adapter.id).length) : T.disabled;
          return (
            <button
              key={adapter.id}
              ref={(element) => {
                if (element === null) triggers.current.delete(adapter.id);
                else triggers.current.set(adapter.id, element);
              }}
              type="button"
              className="button button-secondary button-small custom-models-trigger"
              data-enabled={isEnabled ? "true" : "false"}
              aria-label={T.triggerName(adapter.displayName, count)}
              onClick={() => {
                returnFocus.current = triggers.current.get(adapter.id) ?? null;
                setOpenCli(adapter.id);
              }}
            >
              <span>{adapter.displayName}</span>
              <span className="custom-models-count">{count}</span>
            </button>
          );
        })}
      </div>
      {openCli !== null && (
        <CustomModelsDialog
          panelId={panelId}
          cliId={openCli}
          isEnabled={enabled.enabledCliIds.includes(openCli)}
          enabledState={enabledState}
          configurations={configurationsOf(selectedModelsByCliId, openCli)}
          categories={categories.categories}
          orchestrator={orchestrator}
          orchestratorState={orchestratorState}
          onChange={(configurations) => onChangeSelectedModels(openCli, configurations)}
          returnFocus={returnFocus}
          onClose={() => setOpenCli(null)}
        />
      )}
    </div>
  );
}

interface DialogProps {
  panelId: string;
  cliId: string;
  isEnabled: boolean;
  enabledState: EnabledClisState;
  configurations: readonly ModelConfiguration[];
  categories: readonly LeaderboardCategory[];
  orchestrator: OrchestratorModelSnapshot;
  orchestratorState: OrchestratorModelState;
  onChange: (configurations: ModelConfiguration[]) => void;
  returnFocus: RefObject<HTMLElement | null>;
  onClose: () => void;
}

function CustomModelsDialog(props: DialogProps) {
  const { cliId, isEnabled } = props;
  const pickerId = `${props.panelId}-${cliId}`;
  const contentRef = useRef<HTMLDivElement>(null);
  const wasEnabled = useRef(isEnabled);
  useEffect(() => {
    if (isEnabled && !wasEnabled.current) contentRef.current?.focus();
    wasEnabled.current = isEnabled;
  }, [isEnabled]);
  return (
    <ModalDialog
      titleId={`${pickerId}-title`}
      title={T.dialogTitle(cliAdapter(cliId)?.displayName ?? cliId)}
      describedById={isEnabled ? `${pickerId}-hint` : `${pickerId}-disabled`}
      size="large"
      returnFocusRef={props.returnFocus}
      onClose={props.onClose}
    >
      <div ref={contentRef} tabIndex={-1} className="custom-models-dialog-content">
        {isEnabled ? (
          <CustomModelsPicker {...props} pickerId={pickerId} />
        ) : (
          <Notice>
            <label className="settings-switch-field">
              <input
                type="checkbox"
                className="checkbox"
                checked={false}
                onChange={() => void props.enabledState.setCliEnabled(cliId, true)}
              />
              <span className="inline-label">{T.enableCli}</span>
            </label>
            <StatusText id={`${pickerId}-disabled`}>{T.disabledStatus}</StatusText>
          </Notice>
        )}
      </div>
    </ModalDialog>
  );
}

function CustomModelsPicker({ pickerId, ...props }: DialogProps & { pickerId: string }) {
  const { cliId, categories, configurations } = props;
  const listing = useModelListing(cliId, T.listingFailed);
  const [initiallySelected] = useState(() => modelsOf(configurations));
  const [retained, setRetained] = useState(() => modelsOf(configurations));
  const [filter, setFilter] = useState("");
  const perEffort = PER_EFFORT_CLIS.includes(cliId);

  const change = (next: ModelConfiguration[]) => props.onChange(next);

  const renderModelChoice = (model: string) => {
    const efforts = effortsOfModel(cliId, model);
    if (perEffort && efforts.length > 0) {
      return (
        <fieldset className="settings-fieldset custom-models-efforts">
          <legend className="settings-caps">{T.effortsLegend}</legend>
          {efforts.map((effort) => {
            const configuration = { model, effort };
            const checked = configurations.some((c) => c.model === model && c.effort === effort);
            const id = `${pickerId}-effort-${model}-${effort}`;
            return (
              <label key={effort} className="settings-switch-field" htmlFor={id}>
                <input
                  id={id}
                  type="checkbox"
                  className="checkbox"
                  value={effort}
                  checked={checked}
                  onChange={(event) => {
                    if (event.currentTarget.checked) {
                      setRetained((current) => withId(current, model));
                      change(addConfiguration(configurations, configuration, listing.models));
                    } else {
                      change(removeConfiguration(configurations, configuration));
                    }
                  }}
                />
                <span className="inline-label">{effort}</span>
                <span className="help">{costText(captureCost(categories, cliId, model, effort))}</span>
              </label>
            );
          })}
        </fieldset>
      );
    }
    const first = configurations.find((c) => c.model === model);
    if (first === undefined) return null;
    const cost = costText(captureCost(categories, cliId, model, first.effort));
    return (
      <p className="help custom-models-summary">
        {first.effort === null ? (
          T.noEffortLevels
        ) : (
          <>
            <b>{T.captureEffort}</b> {first.effort}
          </>
        )}
        {" — "}
        {cost}
      </p>
    );
  };

  return (
    <ModelListPicker
      panelId={pickerId}
      hintId={`${pickerId}-hint`}
      hint={T.pickerHint}
      cliId={cliId}
      models={listing.models}
      modelLabels={listing.modelLabels}
      allowedModels={modelsOf(configurations)}
      initiallySelectedModels={initiallySelected}
      retainedModels={retained}
      filterText={filter}
      isLoading={listing.isLoading}
      errorMessage={listing.errorMessage}
      listingErrorMessage={listing.listingErrorMessage}
      orchestratorModel={props.orchestrator.orchestratorModel}
      renderModelChoice={renderModelChoice}
      onFilterChange={setFilter}
      onFilterClear={() => setFilter("")}
      onModelChange={(model, checked) => {
        if (!checked) {
          change(removeModel(configurations, model));
          return;
        }
        setRetained((current) => withId(current, model));
        change(addConfiguration(configurations, configurationForModel(categories, cliId, model), listing.models));
      }}
      onToggleOrchestratorModel={(model) => void props.orchestratorState.toggle(cliId, model)}
    />
  );
}
