import { ListboxSelect } from "../controls/ListboxSelect";
import type { CustomProfileModelsSnapshot, DevelopmentProfileSnapshot } from "./profile-state";
import { isProfileId, isSelectionEmpty, PROFILE_OPTIONS, profileDescription, type ProfileId } from "./profiles";
import { profileTexts as T } from "./texts";
import "./profiles.css";

export interface WorkstationProfileFieldProps {
  /** The profile the user picked in the form, or null before any pick. */
  picked: ProfileId | null;
  onPick: (profileId: ProfileId) => void;
  /** The form's own holder of the global default. */
  defaultProfile: DevelopmentProfileSnapshot;
  /** The form's own holder of the Custom selection. */
  customSelection: CustomProfileModelsSnapshot;
  /** The form is creating: nothing may change. */
  isCreating: boolean;
}

const SELECT_ID = "workstation-development-profile";
const HELP_ID = "workstation-development-profile-help";
const EMPTY_CUSTOM_ID = "workstation-development-profile-empty-custom";

/**
 * The new-workstation form's profile: the user's pick, else the global default as read (the fallback while
 * it loads or when it failed), with the chosen profile's description and a notice when Custom has nothing
 * selected.
 */
export function WorkstationProfileField({ picked, onPick, defaultProfile, customSelection, isCreating }: WorkstationProfileFieldProps) {
  const value = picked ?? defaultProfile.profileId;
  const emptyCustom =
    value === "custom" && !customSelection.isLoading && isSelectionEmpty(customSelection.selectedModelsByCliId);
  return (
    <div className="profile-field">
      <span className="profile-field-label" id={`${SELECT_ID}-label`}>
        {T.fieldLabel}
      </span>
      <ListboxSelect
        id={SELECT_ID}
        value={value}
        options={PROFILE_OPTIONS}
        accessibleName={T.fieldLabel}
        describedById={emptyCustom ? `${HELP_ID} ${EMPTY_CUSTOM_ID}` : HELP_ID}
        isDisabled={isCreating || defaultProfile.isLoading}
        onChange={(next) => {
          if (isProfileId(next)) onPick(next);
        }}
      />
      <div className="profile-field-help" id={HELP_ID}>
        <p>{profileDescription(value)}</p>
        <p>{T.fieldHelp}</p>
        {defaultProfile.errorMessage !== null && (
          <p className="profile-field-error" role="alert">
            {defaultProfile.errorMessage}
          </p>
        )}
      </div>
      {emptyCustom && (
        <p className="box-warn" id={EMPTY_CUSTOM_ID} role="status">
          {T.customEmptyTitle}
        </p>
      )}
    </div>
  );
}
