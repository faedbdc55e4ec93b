import { Tooltip } from "../../controls/Tooltip";
import { ErrorLine, LoadingLine } from "../frame/blocks";
import { candidateAvailability, costExplanation, costText, programLine, type AvailabilityInputs } from "./availability";
import type { LeaderboardCategory } from "./categories";
import type { ImageToolStatusesSnapshot, LeaderboardCategoriesSnapshot } from "./holders";
import { leaderboardTexts as T } from "./texts";

/** At most this many candidates per category. */
export const CANDIDATE_LIMIT = 5;

/** The categories block: every category with its candidates in capture order, priced and judged here. */
export function LeaderboardRoutingSection({
  categories,
  imageTools,
  inputs,
}: {
  categories: LeaderboardCategoriesSnapshot;
  imageTools: ImageToolStatusesSnapshot;
  inputs: AvailabilityInputs;
}) {
  const error = categories.errorMessage ?? imageTools.errorMessage;
  return (
    <section className="settings-section leaderboard-routing" aria-labelledby="leaderboard-diagnostics-title">
      <div className="settings-section-header">
        <h2 id="leaderboard-diagnostics-title" className="settings-section-title">
          {T.routingTitle}
        </h2>
        <p className="settings-section-help">{T.routingText(CANDIDATE_LIMIT)}</p>
      </div>
      {categories.isLoading && <LoadingLine>{T.loading}</LoadingLine>}
      <ErrorLine message={error} />
      {!categories.isLoading && error === null && (
        <div className="leaderboard-grid">
          {categories.categories.map((category) => (
            <CategoryCard key={category.id} category={category} inputs={inputs} />
          ))}
        </div>
      )}
    </section>
  );
}

function CategoryCard({ category, inputs }: { category: LeaderboardCategory; inputs: AvailabilityInputs }) {
  return (
    <article className="settings-card leaderboard-category" aria-labelledby={`leaderboard-category-${category.id}`}>
      <div className="settings-card-head">
        <h3 id={`leaderboard-category-${category.id}`} className="settings-card-title">
          {category.name}
        </h3>
        <Tooltip description={category.description} descriptionId={`leaderboard-category-signal-${category.id}`}>
          <span className="leaderboard-signal">{category.signal}</span>
        </Tooltip>
      </div>
      <ol className="leaderboard-candidates">
        {category.top.map((candidate) => {
          const availability = candidateAvailability(candidate, inputs);
          const texts = T.availability[availability];
          return (
            <li key={candidate.rank} className="leaderboard-candidate" data-availability={availability}>
              <span className="leaderboard-rank">{T.rank(candidate.rank)}</span>
              <div className="leaderboard-candidate-body">
                <span className="leaderboard-label">{candidate.label}</span>
                <span className="leaderboard-program">{programLine(candidate)}</span>
                <span className="leaderboard-facts">
                  <Tooltip
                    description={costExplanation(candidate.cost)}
                    descriptionId={`leaderboard-candidate-cost-${category.id}-${candidate.rank}`}
                  >
                    <span className="leaderboard-cost">{costText(candidate.cost)}</span>
                  </Tooltip>
                  <Tooltip
                    description={texts.explanation}
                    descriptionId={`leaderboard-candidate-availability-${category.id}-${candidate.rank}`}
                  >
                    <span className="leaderboard-availability" data-availability={availability}>
                      <span className="leaderboard-dot" aria-hidden="true" />
                      {texts.label}
                    </span>
                  </Tooltip>
                </span>
              </div>
            </li>
          );
        })}
      </ol>
    </article>
  );
}
