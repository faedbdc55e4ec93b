import { useRef, type ReactNode } from "react";
import { ErrorLine, StatusText } from "../frame/blocks";
import {
  countLine,
  effortText,
  filterEntries,
  FILTER_THRESHOLD,
  isPinned,
  modelEntries,
  nameAndProvider,
  normaliseFilter,
  orchestratorLine,
  type OrchestratorModelPreference,
  listedTitle,
} from "./entries";
import { pickerTexts as T } from "./texts";
import "./model-picker.css";

export interface ModelListPickerProps {
  panelId: string;
  hintId: string;
  hint?: string;
  cliId: string;
  models: readonly string[];
  modelLabels?: Readonly<Record<string, string>>;
  allowedModels: readonly string[];
  initiallySelectedModels: readonly string[];
  retainedModels: readonly string[];
  filterText: string;
  isLoading: boolean;
  errorMessage: string | null;
  listingErrorMessage: string | null;
  orchestratorModel: OrchestratorModelPreference | null;
  renderModelChoice?: (id: string) => ReactNode;
  onFilterChange: (text: string) => void;
  onFilterClear: () => void;
  onModelChange: (id: string, checked: boolean) => void;
  onToggleOrchestratorModel: (id: string) => void;
}

/**
 * The model list of one CLI: the live listing merged with the chosen models, a filter once the list is long,
 * and per row a checkbox and the button that pins the orchestrator's default. It only shows and reports: the
 * hosting dialog owns the listing and the chosen list.
 */
export function ModelListPicker(props: ModelListPickerProps) {
  const { panelId, cliId, orchestratorModel } = props;
  const filterRef = useRef<HTMLInputElement>(null);
  const entries = modelEntries(props);
  const shown = filterEntries(entries, props.filterText);
  const filtering = normaliseFilter(props.filterText) !== "";
  const effort = effortText(cliId);

  const clear = () => {
    props.onFilterClear();
    filterRef.current?.focus();
  };

  return (
    <section className="model-picker" aria-label={T.region}>
      <div className="model-picker-intro">
        <p id={props.hintId} className="help">
          {props.hint ?? T.defaultHint}
        </p>
        <StatusText>{orchestratorLine(orchestratorModel, cliId)}</StatusText>
      </div>
      {props.isLoading && <StatusText>{T.loading}</StatusText>}
      <ErrorLine message={props.errorMessage} />
      {props.listingErrorMessage !== null && <p className="help">{props.listingErrorMessage}</p>}
      {!props.isLoading && entries.length === 0 && <p className="help">{T.noCatalogue}</p>}
      {!props.isLoading && entries.length > 0 && (
        <fieldset className="settings-fieldset model-picker-list">
          <legend className="settings-caps">{T.region}</legend>
          {entries.length >= FILTER_THRESHOLD && (
            <div className="model-picker-filter">
              <label className="field-label" htmlFor={`${panelId}-filter`}>
                {T.filterLabel}
              </label>
              <div className="model-picker-filter-row">
                <input
                  ref={filterRef}
                  id={`${panelId}-filter`}
                  type="search"
                  className="field field-search"
                  placeholder={T.filterPlaceholder}
                  value={props.filterText}
                  autoComplete="off"
                  spellCheck={false}
                  onChange={(event) => props.onFilterChange(event.currentTarget.value)}
                />
                {filtering && (
                  <button type="button" className="button button-ghost button-small" aria-label={T.clearFilter} onClick={clear}>
                    {T.clear}
                  </button>
                )}
              </div>
            </div>
          )}
          <StatusText>{countLine(shown.length, entries.length, props.allowedModels.length, filtering)}</StatusText>
          {shown.length === 0 ? (
            <div className="model-picker-empty">
              <p>{T.noMatch}</p>
              <button type="button" className="button button-secondary button-small" onClick={clear}>
                {T.clearFilter}
              </button>
            </div>
          ) : (
            <ul className="model-picker-rows">
              {shown.map((entry) => {
                const { name, provider } = nameAndProvider(entry.id, cliId);
                const rowId = `${panelId}-model-${entry.id}`;
                const pinned = isPinned(orchestratorModel, cliId, entry.id);
                return (
                  <li key={entry.id} className="model-picker-row" data-selected={entry.selected ? "true" : "false"}>
                    <div className="model-picker-row-head">
                      <input
                        id={rowId}
                        type="checkbox"
                        className="checkbox"
                        value={entry.id}
                        checked={entry.selected}
                        aria-describedby={`${rowId}-metadata`}
                        onChange={(event) => props.onModelChange(entry.id, event.currentTarget.checked)}
                      />
                      <label htmlFor={rowId} className="inline-label model-picker-title">
                        {listedTitle(props.modelLabels, entry.id, name)}
                      </label>
                      <span className="badge settings-badge" data-tone={entry.selected ? "accent" : undefined}>
                        {entry.selected ? T.selected : T.notSelected}
                      </span>
                      {!entry.listed && (
                        <span className="badge settings-badge" data-tone="warn">
                          {T.notListed}
                        </span>
                      )}
                      <button
                        type="button"
                        className="button button-secondary button-small model-picker-pin"
                        aria-pressed={pinned}
                        aria-label={T.pinName(entry.id)}
                        onClick={() => props.onToggleOrchestratorModel(entry.id)}
                      >
                        {pinned ? T.pinned : T.pin}
                      </button>
                    </div>
                    <p id={`${rowId}-metadata`} className="help model-picker-metadata">
                      <b>{T.provider}</b> {provider} · <b>{T.model}</b> {entry.id} · <b>{T.effort}</b> {effort}
                    </p>
                    {props.renderModelChoice?.(entry.id)}
                  </li>
                );
              })}
            </ul>
          )}
        </fieldset>
      )}
    </section>
  );
}
