import { travik } from "../bridge/access";
import { Tooltip } from "../controls/Tooltip";
import { useCustomProfileModelsState, useDefaultProfileState } from "../profiles/hooks";
import { creationProfileId } from "../profiles/profiles";
import { WorkstationProfileField } from "../profiles/WorkstationProfileField";
import type { WorkstationRecord } from "../shell/views";
import { useHolder } from "../state/holder";
import { CreationState } from "./creation-state";
import { creationTexts as T } from "./texts";
import "./creation.css";

export interface NewWorkstationFormProps {
  /** The created workstation: the shell puts it into this draft's view. */
  onCreated: (workstation: WorkstationRecord) => void;
  /** The draft is dropped. */
  onDismissed: () => void;
}

/**
 * The new-workstation form, shown by a draft view: a project folder, how it will be used, the
 * workstation's development profile and, for a Git project, the base branch.
 */
export function NewWorkstationForm({ onCreated, onDismissed }: NewWorkstationFormProps) {
  const [form, state] = useHolder(() => new CreationState(travik(), onCreated, onDismissed), []);
  const [defaultProfile] = useDefaultProfileState();
  const [customSelection] = useCustomProfileModelsState();
  const creating = form.step === "creating";
  const selection = form.selection;

  const closeDraft = (
    <button type="button" className="button button-ghost" aria-label={T.closeDraftLabel} onClick={() => state.dismiss()}>
      {T.closeDraft}
    </button>
  );

  return (
    <section className="creation" aria-labelledby="creation-title">
      <header className="creation-header">
        <h1 id="creation-title" className="creation-title">
          {T.title}
        </h1>
        <p className="creation-intro">{T.intro}</p>
        {form.errorMessage !== null && (
          <p className="box-alert" role="alert">
            {form.errorMessage}
          </p>
        )}
      </header>
      {form.step === "pick" || selection === null ? (
        <div className="creation-actions">
          <button type="button" className="button button-primary" onClick={() => void state.chooseFolder()}>
            {T.chooseFolder}
          </button>
          {closeDraft}
        </div>
      ) : (
        <>
          <dl className="creation-facts">
            <div className="creation-fact">
              <dt>{T.chosenFolder}</dt>
              <dd>
                <Tooltip description={selection.folderPath} className="creation-folder">
                  <span className="creation-folder-path">{selection.folderPath}</span>
                </Tooltip>
              </dd>
            </div>
            <div className="creation-fact">
              <dt>{T.workstationName}</dt>
              <dd className="creation-name">{selection.suggestedName}</dd>
            </div>
            <div className="creation-fact">
              <dt>{T.howUsed}</dt>
              <dd>
                <div className="creation-mode box-notice" role="status" data-workspace-mode={selection.workspaceMode}>
                  <strong className="creation-mode-title">{T.modes[selection.workspaceMode].title}</strong>
                  <span className="creation-mode-detail">{T.modes[selection.workspaceMode].detail}</span>
                </div>
              </dd>
            </div>
          </dl>
          <WorkstationProfileField
            picked={form.picked}
            onPick={(profileId) => state.pick(profileId)}
            defaultProfile={defaultProfile}
            customSelection={customSelection}
            isCreating={creating}
          />
          {selection.workspaceMode === "git-worktree" && (
            <div className="creation-field">
              <label className="creation-field-label" htmlFor="workstation-base-branch">
                {T.baseBranch}
              </label>
              <input
                id="workstation-base-branch"
                className="field"
                type="text"
                autoComplete="off"
                spellCheck={false}
                disabled={creating}
                value={form.baseBranch}
                aria-describedby="workstation-base-branch-help"
                onChange={(event) => state.setBaseBranch(event.target.value)}
              />
              <p id="workstation-base-branch-help" className="creation-field-help">
                {T.baseBranchHelp}
              </p>
            </div>
          )}
          <div className="creation-actions">
            <button
              type="button"
              className="button button-primary"
              disabled={!state.canCreate()}
              aria-busy={creating ? true : undefined}
              onClick={() => void state.create(creationProfileId(form.picked, defaultProfile))}
            >
              {creating ? T.creating : T.create}
            </button>
            <button type="button" className="button button-secondary" disabled={creating} onClick={() => void state.chooseFolder()}>
              {T.changeFolder}
            </button>
            <button type="button" className="button button-ghost" onClick={() => state.cancel()}>
              {T.cancel}
            </button>
            {closeDraft}
          </div>
          {creating && (
            <p className="creation-status" role="status" aria-live="polite">
              {T.creatingStatus}
            </p>
          )}
        </>
      )}
    </section>
  );
}
