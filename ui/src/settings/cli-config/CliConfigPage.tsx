import { CLI_CATALOGUE, CLI_IDS } from "../../catalogue/cli-catalogue";
import { isDetecting, SearchedDirectoriesDisclosure, useCliValidationState, type CliValidation } from "../../cli-validation";
import { travik } from "../../bridge/access";
import { useBooleanSetting } from "../../theme/theme";
import { ErrorLine, SettingsPage, SettingsSection, StatusText, SwitchField } from "../frame/blocks";
import { QwenQuotaSection } from "../qwen-quota/QwenQuotaSection";
import { CliValidationCard } from "./CliValidationCard";
import { allowedModelsOf, useAllowedModelsState, useEnabledClisState, useOrchestratorModelState } from "./holders";
import { catalogueCell, effortCell, tableRowHeader } from "./table";
import { cliConfigTexts as T } from "./texts";
import "./cli-config.css";

/** "CLI config": which agent programs are validated and allowed, their models, and the terminals' switches. */
export function CliConfigPage() {
  const [validation, validationState] = useCliValidationState();
  const [enabled, enabledState] = useEnabledClisState();
  const [allowed, allowedState] = useAllowedModelsState();
  const [orchestrator, orchestratorState] = useOrchestratorModelState();
  const autonomous = useBooleanSetting({
    read: () => travik().getAutonomousMode(),
    write: (on) => travik().setAutonomousMode({ enabled: on }),
    loadErrorMessage: T.autonomousLoadFailed,
    persistErrorMessage: T.autonomousSaveFailed,
    initialValue: false,
  });
  const inherit = useBooleanSetting({
    read: () => travik().getInheritUserCliConfig(),
    write: (on) => travik().setInheritUserCliConfig({ enabled: on }),
    loadErrorMessage: T.inheritLoadFailed,
    persistErrorMessage: T.inheritSaveFailed,
    initialValue: false,
  });
  const busy = isDetecting(validation.detectionState);
  const usable = validation.validations.filter((v) => v.usable).length;
  const validationOf = (cliId: string): CliValidation | undefined => validation.validations.find((v) => v.cliId === cliId);

  return (
    <SettingsPage titleId="cli-config-title" title={T.title} intro={T.intro}>
      <div className="settings-toolbar">
        <button
          type="button"
          className="button button-primary"
          aria-disabled={busy}
          aria-busy={busy}
          onClick={() => {
            if (!busy) void validationState.refresh();
          }}
        >
          {busy ? T.rechecking : T.recheck}
        </button>
        <StatusText>{busy ? T.validatingStatus : T.summary(usable, CLI_IDS.length, enabled.enabledCliIds.length)}</StatusText>
      </div>
      <ErrorLine message={validation.errorMessage} />
      <ErrorLine message={enabled.errorMessage} />
      <ErrorLine message={allowed.errorMessage} />
      <ErrorLine message={orchestrator.errorMessage} />
      {!busy && (
        <SearchedDirectoriesDisclosure diagnostics={validation.environmentDiagnostics} panelId="cli-config-searched-directories" />
      )}
      <fieldset className="settings-fieldset" disabled={busy}>
        <legend className="settings-caps">{T.detected}</legend>
        <div className="settings-card-grid">
          {validation.validations.map((v) => (
            <CliValidationCard
              key={v.cliId}
              validation={v}
              isDefault={validation.defaultCliId === v.cliId}
              isValidating={validation.validatingCliIds.has(v.cliId)}
              isEnabled={enabled.enabledCliIds.includes(v.cliId)}
              allowedModels={allowedModelsOf(allowed.allowedModelsByCliId, v.cliId)}
              orchestratorModel={orchestrator.orchestratorModel}
              revalidate={(cliId) => void validationState.revalidate(cliId)}
              selectDefault={(cliId) => void validationState.selectDefault(cliId)}
              toggleEnabled={(cliId, on) => void enabledState.setCliEnabled(cliId, on)}
              changeAllowedModels={(cliId, models) => void allowedState.setAllowedModels(cliId, models)}
              toggleOrchestratorModel={(cliId, model) => void orchestratorState.toggle(cliId, model)}
            />
          ))}
        </div>
      </fieldset>
      <SettingsSection titleId="cli-config-model-effort-title" title={T.tableTitle} help={T.tableHelp}>
        <div className="settings-table-wrapper">
          <table className="settings-table">
            <caption>{T.tableCaption}</caption>
            <thead>
              <tr>
                <th scope="col">{T.columnCli}</th>
                <th scope="col">{T.columnCatalogue}</th>
                <th scope="col">{T.columnEffort}</th>
              </tr>
            </thead>
            <tbody>
              {CLI_CATALOGUE.map((adapter) => (
                <tr key={adapter.id}>
                  <th scope="row">
                    {tableRowHeader(adapter, {
                      isUsableDefault: validation.defaultCliId === adapter.id && validationOf(adapter.id)?.usable === true,
                      isEnabled: enabled.enabledCliIds.includes(adapter.id),
                    })}
                  </th>
                  <td>{catalogueCell(adapter)}</td>
                  <td>{effortCell(adapter)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </SettingsSection>
      <QwenQuotaSection />
      <SettingsSection titleId="cli-config-session-title" title={T.sessionTitle}>
        <div className="settings-card">
          <SwitchField
            id="autonomous-mode-toggle"
            label={T.autonomousLabel}
            checked={autonomous.enabled}
            disabled={autonomous.isLoading}
            describedBy="autonomous-mode-description"
            onChange={autonomous.setEnabled}
          />
          <p id="autonomous-mode-description" className="help">
            {T.autonomousHelp}
          </p>
        </div>
        <ErrorLine message={autonomous.errorMessage} />
        <div className="settings-card">
          <SwitchField
            id="inherit-user-cli-config-toggle"
            label={T.inheritLabel}
            checked={inherit.enabled}
            disabled={inherit.isLoading}
            describedBy="inherit-user-cli-config-description"
            onChange={inherit.setEnabled}
          />
          <p id="inherit-user-cli-config-description" className="help">
            {T.inheritHelp}
          </p>
        </div>
        <ErrorLine message={inherit.errorMessage} />
      </SettingsSection>
    </SettingsPage>
  );
}
