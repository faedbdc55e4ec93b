import { useRef, useState, type RefObject } from "react";
import { cliAdapter } from "../../catalogue/cli-catalogue";
import type { CliValidation } from "../../cli-validation";
import { ModalDialog } from "../../controls/ModalDialog";
import type { OrchestratorModelPreference } from "../model-picker/entries";
import { AllowedModelsDialog } from "./AllowedModelsDialog";
import { cliConfigTexts as T } from "./texts";

export interface CliValidationCardProps {
  validation: CliValidation;
  isDefault: boolean;
  isValidating: boolean;
  isEnabled: boolean;
  allowedModels: readonly string[];
  orchestratorModel: OrchestratorModelPreference | null;
  revalidate: (cliId: string) => void;
  selectDefault: (cliId: string) => void;
  toggleEnabled: (cliId: string, enabled: boolean) => void;
  changeAllowedModels: (cliId: string, models: string[]) => void;
  toggleOrchestratorModel: (cliId: string, model: string) => void;
}

/** One CLI's validation: its state, the routing switch, the default choice and its models. */
export function CliValidationCard(props: CliValidationCardProps) {
  const { validation, isDefault, isValidating, isEnabled } = props;
  const id = validation.cliId;
  const displayName = cliAdapter(id)?.displayName ?? id;
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [modelsOpen, setModelsOpen] = useState(false);
  const bodyRef = useRef<HTMLDivElement>(null);
  const modelsRef = useRef<HTMLButtonElement>(null);
  const pinned = props.orchestratorModel !== null && props.orchestratorModel.cliId === id ? props.orchestratorModel.model : null;
  const modelsAvailable = validation.usable && isEnabled && !isValidating;
  const notes = [...(isDefault ? [`cli-enabled-locked-${id}`] : []), ...(!isEnabled ? [`cli-disabled-${id}`] : [])];

  return (
    <div
      className="settings-card cli-card"
      data-installed={validation.status.installed ? "true" : "false"}
      data-usable={validation.usable ? "true" : "false"}
      data-enabled={isEnabled ? "true" : "false"}
      aria-busy={isValidating}
    >
      <div
        ref={bodyRef}
        className="cli-card-body"
        role="button"
        tabIndex={0}
        aria-label={T.cardOpenDetails(displayName)}
        onClick={() => setDetailsOpen(true)}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            setDetailsOpen(true);
          }
        }}
      >
        <div className="settings-card-head">
          <span id={`cli-name-${id}`} className="settings-card-title">
            {displayName}
          </span>
          <span className="badge settings-badge" data-tone={validation.usable ? "ok" : "alert"}>
            {validation.usable ? T.configured : T.blocked}
          </span>
        </div>
        <span className="cli-card-line" aria-hidden={pinned === null} data-invisible={pinned === null ? "true" : undefined}>
          {T.defaultModel(pinned ?? "—")}
        </span>
        <span
          className="cli-card-line"
          aria-hidden={validation.status.version === null}
          data-invisible={validation.status.version === null ? "true" : undefined}
        >
          {validation.status.version === null ? T.versionUnknown : T.version(validation.status.version)}
        </span>
        <span className="help">{T.openDetailsHint}</span>
      </div>
      <div className="cli-card-controls">
        <label className="settings-switch-field">
          <input
            id={`cli-enabled-${id}`}
            type="checkbox"
            role="switch"
            className="switch"
            checked={isEnabled}
            disabled={isValidating}
            aria-disabled={isDefault ? true : undefined}
            aria-describedby={notes.length > 0 ? notes.join(" ") : undefined}
            onChange={(event) => {
              if (isDefault) return;
              props.toggleEnabled(id, event.currentTarget.checked);
            }}
          />
          <span className="inline-label">{T.enableForRouting}</span>
        </label>
        {isDefault && (
          <p id={`cli-enabled-locked-${id}`} className="help">
            {T.enabledLocked}
          </p>
        )}
        {!isEnabled && (
          <p id={`cli-disabled-${id}`} className="settings-status">
            {T.disabledNote}
          </p>
        )}
        <label className="settings-switch-field">
          <input
            id={`cli-default-${id}`}
            type="radio"
            className="radio"
            name="cli-default"
            value={id}
            checked={isDefault && validation.usable}
            disabled={!validation.usable || isValidating}
            onChange={() => props.selectDefault(id)}
          />
          <span className="inline-label">{T.useAsDefault}</span>
        </label>
        <div className="settings-actions">
          <button type="button" className="button button-secondary button-small" disabled={isValidating} onClick={() => props.revalidate(id)}>
            {isValidating ? T.validating : T.revalidate}
          </button>
          <button
            ref={modelsRef}
            type="button"
            className="button button-secondary button-small"
            disabled={!modelsAvailable}
            onClick={() => setModelsOpen(true)}
          >
            {T.models(props.allowedModels.length === 0 ? null : props.allowedModels.length)}
          </button>
        </div>
      </div>
      {detailsOpen && (
        <CliValidationDialog validation={validation} isDefault={isDefault} returnFocusRef={bodyRef} onClose={() => setDetailsOpen(false)} />
      )}
      {modelsOpen && validation.usable && isEnabled && (
        <AllowedModelsDialog
          cliId={id}
          allowedModels={props.allowedModels}
          orchestratorModel={props.orchestratorModel}
          changeAllowedModels={props.changeAllowedModels}
          toggleOrchestratorModel={props.toggleOrchestratorModel}
          returnFocusRef={modelsRef}
          onClose={() => setModelsOpen(false)}
        />
      )}
    </div>
  );
}

/** The three validation steps of one CLI, with what failed and how to fix it. */
export function CliValidationDialog({
  validation,
  isDefault,
  returnFocusRef,
  onClose,
}: {
  validation: CliValidation;
  isDefault: boolean;
  returnFocusRef: RefObject<HTMLElement | null>;
  onClose: () => void;
}) {
  const base = `cli-validation-${validation.cliId}`;
  const displayName = cliAdapter(validation.cliId)?.displayName ?? validation.cliId;
  return (
    <ModalDialog
      id={base}
      titleId={`${base}-title`}
      title={T.validationTitle(displayName)}
      describedById={`${base}-summary`}
      returnFocusRef={returnFocusRef}
      onClose={onClose}
    >
      <p id={`${base}-summary`} className="help">
        {T.validationSummary}
      </p>
      {isDefault && !validation.usable && (
        <p className="settings-notice" data-tone="error" role="alert">
          {T.staleDefault}
        </p>
      )}
      <ol className="cli-steps">
        {validation.steps.map((step) => (
          <li key={step.id} className="cli-step" data-validation-state={step.state}>
            <div className="cli-step-head">
              <span className="inline-label">{T.stepName(step.id)}</span>
              <span className="badge">{T.stepState(step.state)}</span>
            </div>
            <p className="help">{step.detail}</p>
            {step.action !== null && <p className="help cli-step-action">{step.action}</p>}
          </li>
        ))}
      </ol>
    </ModalDialog>
  );
}
