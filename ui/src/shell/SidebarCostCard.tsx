import { Suspense } from "react";
import { FailureBoundary } from "../app/FailureBoundary";
import { formatCompactTokens, formatCost } from "../history/formats";
import { useTodaySummary } from "../history/queries";
import { shellTexts as T } from "./texts";

/** "Custo de hoje": today's spending across all projects, and how many agents are active now. */
export function SidebarCostCard({ activePanels }: { activePanels: number }) {
  return (
    <section className="shell-cost-card" aria-label={T.costCardLabel}>
      <FailureBoundary
        onError={(error, stack) =>
          console.error(T.costConsoleFailure, error instanceof Error ? error.message : error, stack)
        }
        fallback={(_error, retry) => (
          <div className="shell-cost-failure" role="alert">
            <p>{T.costFailed}</p>
            <button type="button" className="button button-ghost button-small" onClick={retry}>
              {T.costRetry}
            </button>
          </div>
        )}
      >
        <Suspense
          fallback={
            <p className="shell-cost-loading" role="status" aria-live="polite">
              {T.costLoading}
            </p>
          }
        >
          <CostFigures activePanels={activePanels} />
        </Suspense>
      </FailureBoundary>
    </section>
  );
}

const NOTE_ID = "shell-cost-card-note";

function CostFigures({ activePanels }: { activePanels: number }) {
  const { totals, recentCosts } = useTodaySummary();
  const noTask = totals.taskCount === 0;
  const cost = noTask || totals.unpricedTaskCount === totals.taskCount ? null : totals.costUsd;
  const shownCost = formatCost(cost);

  const summary = [
    noTask ? T.costNoReading : T.costTokens(formatCompactTokens(totals.totalTokens)),
    T.activeAgents(activePanels),
    ...(totals.unpricedTaskCount > 0 ? [T.unpriced(totals.unpricedTaskCount)] : []),
  ].join(" · ");

  const largest = Math.max(0, ...recentCosts.map((c) => c ?? 0));
  return (
    <>
      <p className="shell-cost-headline">
        <span aria-hidden="true">
          <span className="shell-cost-today">{T.costToday}</span> <span className="shell-cost-value">{shownCost}</span>
        </span>
        <span className="visually-hidden">{cost === null ? T.costSpokenNone : T.costSpoken(shownCost)}</span>
      </p>
      {cost !== null && recentCosts.length > 0 && (
        <div className="shell-cost-chart" role="img" aria-label={T.costChart(recentCosts.map(formatCost).join(", "))}>
          {recentCosts.map((value, index) => {
            const share = largest === 0 ? 0 : (value ?? 0) / largest;
            return (
              <span
                key={index}
                className="shell-cost-bar"
                style={{ height: `${Math.max(0.08, share) * 100}%`, opacity: 0.55 + 0.45 * share }}
              />
            );
          })}
        </div>
      )}
      <p className="shell-cost-summary" aria-describedby={NOTE_ID}>
        {summary}
      </p>
      <span id={NOTE_ID} className="visually-hidden">
        {T.costNote}
      </span>
    </>
  );
}
