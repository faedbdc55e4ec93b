import { Suspense } from "react";
import { FailureBoundary } from "../app/FailureBoundary";
import { formatCost } from "../history/formats";
import { useTodaySummary } from "../history/queries";
import { quotaTexts as T } from "./texts";

function CostFigure() {
  const { totals } = useTodaySummary();
  return <>{formatCost(totals.costUsd)}</>;
}

/**
 * Today's cost across every project, as the history sums it; "—" while it loads and when it fails. The
 * sidebar's cost card reports the failure of the same reads, so this one stays silent.
 */
export function TodayCost() {
  return (
    <FailureBoundary fallback={() => T.noFigure}>
      <Suspense fallback={T.noFigure}>
        <CostFigure />
      </Suspense>
    </FailureBoundary>
  );
}
