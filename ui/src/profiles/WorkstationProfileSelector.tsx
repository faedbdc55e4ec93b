import { ListboxSelect } from "../controls/ListboxSelect";
import { Tooltip } from "../controls/Tooltip";
import { useCustomProfileModelsState, useWorkstationProfileState } from "./hooks";
import { configurationCount, isProfileId, PROFILE_OPTIONS, selectorDescription } from "./profiles";
import { profileTexts as T } from "./texts";
import "./profiles.css";

export interface WorkstationProfileSelectorProps {
  workstationId: string;
  /** Opens the settings section "settings-model-leaderboard". */
  onOpenModelLeaderboard: () => void;
}

const DESCRIPTION_ID = "workstation-profile-selector-description";

/**
 * The title bar's choice of the active workstation's development profile, with the count of the global
 * Custom selection when the workstation follows it. Its own holders load when it mounts; the profile is read
 * again when the workstation changes.
 */
export function WorkstationProfileSelector({ workstationId, onOpenModelLeaderboard }: WorkstationProfileSelectorProps) {
  const [profile, profileState] = useWorkstationProfileState(workstationId);
  const [custom] = useCustomProfileModelsState();
  const count = configurationCount(custom.selectedModelsByCliId);
  const customTitle = count === 0 ? T.customEmptyTitle : T.customCountTitle(count);

  return (
    <div className="profile-selector" data-travik-drag-region="false">
      <span className="profile-selector-caption label" aria-hidden="true">
        {T.selectorCaption}
      </span>
      <Tooltip description={selectorDescription()} descriptionId={DESCRIPTION_ID} childHoldsFocus className="profile-selector-tooltip">
        <ListboxSelect
          id="workstation-profile-selector"
          className="profile-selector-select"
          value={profile.profileId}
          options={PROFILE_OPTIONS}
          accessibleName={T.selectorName}
          describedById={DESCRIPTION_ID}
          isDisabled={profile.isLoading}
          isInvalid={profile.errorMessage !== null}
          onChange={(value) => {
            if (isProfileId(value)) void profileState.choose(value);
          }}
        />
      </Tooltip>
      {profile.errorMessage !== null ? (
        <span className="profile-selector-error" role="alert" aria-label={profile.errorMessage} title={profile.errorMessage}>
          {T.selectorNotChanged}
        </span>
      ) : (
        profile.profileId === "custom" && (
          <button
            type="button"
            className="profile-selector-custom"
            data-empty={count === 0 ? "true" : "false"}
            title={customTitle}
            aria-label={`${customTitle} ${T.customAction}`}
            onClick={onOpenModelLeaderboard}
          >
            {count === 0 ? T.customEmptyButton : T.customCount(count)}
          </button>
        )
      )}
    </div>
  );
}
