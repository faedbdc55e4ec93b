import { useCliValidationState } from "../../cli-validation";
import { useAllowedModelsState } from "../cli-config/holders";
import { DefaultProfileSections } from "../development-profiles/DefaultProfileSections";
import { SettingsPage } from "../frame/blocks";
import { useImageToolStatusesState, useLeaderboardCategoriesState } from "./holders";
import { LeaderboardRoutingSection } from "./LeaderboardRoutingSection";
import { leaderboardTexts as T } from "./texts";
import "./leaderboard.css";

/**
 * "Model leaderboard": the default development profile, the Custom selection, and the ranking as this
 * machine sees it. Availability is judged here from what each read has answered so far.
 */
export function ModelLeaderboardPage() {
  const categories = useLeaderboardCategoriesState();
  const imageTools = useImageToolStatusesState();
  const [validation] = useCliValidationState();
  const [allowed] = useAllowedModelsState();
  return (
    <SettingsPage titleId="model-leaderboard-title" title={T.title} intro={T.intro}>
      <DefaultProfileSections />
      <LeaderboardRoutingSection
        categories={categories}
        imageTools={imageTools}
        inputs={{ cliStatuses: validation.statuses, allowedModels: allowed.allowedModelsByCliId, imageStatuses: imageTools.statuses }}
      />
    </SettingsPage>
  );
}
