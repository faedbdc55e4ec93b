import { useState } from "react";
import { StatusText } from "../frame/blocks";
import type { MediaCatalog, MediaSelection } from "./model";
import { modelSlug, moveSelection, searchCatalogue, selectedModels, toggleSelection } from "./rules";
import { mediaTexts as T, type MediaKind } from "./texts";

/** The OpenRouter models of one kind: the marked ones in attempt order, and the searchable catalogue. */
export function MediaModelPicker({
  kind,
  catalog,
  selection,
  onChange,
}: {
  kind: MediaKind;
  catalog: MediaCatalog;
  selection: MediaSelection;
  onChange: (next: MediaSelection) => void;
}) {
  const models = catalog[kind];
  const selected = selectedModels(models, selection[kind]);
  const [open, setOpen] = useState(() => selection[kind].length === 0);
  const [search, setSearch] = useState("");
  const groups = searchCatalogue(models, search);
  const matching = groups.reduce((sum, group) => sum + group.models.length, 0);
  const base = `media-${kind}`;
  const chosen = new Set(selection[kind]);

  return (
    <section className="media-picker" aria-labelledby={`${base}-models-title`}>
      <div className="settings-card-head">
        <h3 id={`${base}-models-title`} className="settings-card-title">
          {T.pickerTitle[kind]}
        </h3>
        <span className="settings-status">{T.pickerCount(models.length, selected.length)}</span>
      </div>
      {models.length === 0 ? (
        <p className="help">{T.emptyCatalogue[kind]}</p>
      ) : (
        <>
          <p className="help">{T.pricingNote[kind]}</p>
          {selected.length === 0 ? (
            <p className="media-warning" data-tone="warning">
              {T.noneSelected[kind]}
            </p>
          ) : (
            <div className="media-selected">
              <h4 id={`${base}-selected-title`} className="settings-caps">
                {T.selectedTitle}
              </h4>
              <ol className="media-selected-list" aria-labelledby={`${base}-selected-title`}>
                {selected.map((model, index) => (
                  <li key={model.id} className="media-selected-row">
                    <span className="media-tool-position">{index + 1}</span>
                    <span className="inline-label">{model.name}</span>
                    <code className="settings-code">{model.id}</code>
                    <span className="help">{model.priceText ?? T.noPrice}</span>
                    <span className="settings-actions">
                      <button
                        type="button"
                        className="button button-ghost button-small"
                        aria-label={T.moveUp(model.name, index)}
                        disabled={index === 0}
                        onClick={() => onChange(moveSelection(selection, kind, model.id, -1))}
                      >
                        ↑
                      </button>
                      <button
                        type="button"
                        className="button button-ghost button-small"
                        aria-label={T.moveDown(model.name, index + 2)}
                        disabled={index === selected.length - 1}
                        onClick={() => onChange(moveSelection(selection, kind, model.id, 1))}
                      >
                        ↓
                      </button>
                      <button
                        type="button"
                        className="button button-secondary button-small"
                        aria-label={T.unselectName(model.name)}
                        onClick={() => onChange(toggleSelection(selection, kind, model.id, false))}
                      >
                        {T.unselect}
                      </button>
                    </span>
                  </li>
                ))}
              </ol>
            </div>
          )}
          <button
            type="button"
            className="button button-secondary button-small media-disclosure"
            aria-expanded={open}
            aria-controls={`${base}-catalog`}
            onClick={() => setOpen((shown) => !shown)}
          >
            {T.seeCatalogue[kind](models.length)}
          </button>
          <div id={`${base}-catalog`} className="media-catalog" hidden={!open}>
            <div className="settings-field">
              <label className="field-label" htmlFor={`${base}-search`}>
                {T.searchLabel[kind]}
              </label>
              <input
                id={`${base}-search`}
                type="search"
                className="field field-search"
                placeholder={T.searchPlaceholder}
                aria-describedby={`${base}-search-status`}
                value={search}
                onChange={(event) => setSearch(event.currentTarget.value)}
              />
            </div>
            <StatusText id={`${base}-search-status`}>
              {matching === 0 ? T.searchNone(models.length) : T.searchCount(matching, models.length)}
            </StatusText>
            {groups.length === 0 ? (
              <p className="help">{T.noGroup}</p>
            ) : (
              groups.map((group) => (
                <fieldset key={group.provider} className="settings-fieldset media-group">
                  <legend className="settings-caps">{T.providerGroup(group.provider, group.models.length)}</legend>
                  {group.models.map((model) => {
                    const rowId = `${base}-model-${modelSlug(model.id)}`;
                    const isChosen = chosen.has(model.id);
                    return (
                      <label key={model.id} className="media-model-row" data-selected={isChosen ? "true" : "false"}>
                        <input
                          id={rowId}
                          type="checkbox"
                          className="checkbox"
                          checked={isChosen}
                          onChange={(event) => onChange(toggleSelection(selection, kind, model.id, event.currentTarget.checked))}
                        />
                        <span className="inline-label">{model.name}</span>
                        <code className="settings-code">{model.id}</code>
                        <span id={`${rowId}-price`} className="help">
                          {model.priceText ?? T.noPrice}
                        </span>
                      </label>
                    );
                  })}
                </fieldset>
              ))
            )}
          </div>
        </>
      )}
    </section>
  );
}
