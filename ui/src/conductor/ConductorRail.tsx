import { useQueryClient, useSuspenseQuery } from "@tanstack/react-query";
import { Suspense, useEffect, useMemo } from "react";
import { z } from "zod";
import { FailureBoundary } from "../app/FailureBoundary";
import { travik } from "../bridge/access";
import { Tooltip, type TooltipDetail } from "../controls/Tooltip";
import { readDescriptor, type TerminalDescriptor } from "../pane/descriptor";
import type { TerminalLike } from "../shell/activity";
import {
  adviceListSchema,
  advicesFor,
  bars,
  clockOf,
  needsYouReason,
  playingCount,
  readStalledPanels,
  stalledReason,
  workLine,
  type Bar,
  type PanelTask,
} from "./rail-model";
import { panelTasksQuery, usePanelTaskUpdates } from "./panel-tasks";
import { railTexts as T } from "./texts";
import "./rail.css";

export interface ConductorRailProps {
  workstationId: string;
  /** The workstation's terminals as the shell keeps them, every status, in the order they arrived. */
  terminals: readonly TerminalLike[];
  signsOfLife: ReadonlyMap<string, number>;
  stalledPanels: readonly unknown[];
}

export const adviceKey = ["modelSwitchAdvice", "list"] as const;

const BESIDE = { orientation: "horizontal", gap: 22 } as const;
const adviceChangedSchema = z.object({ advices: adviceListSchema });
const tokensFormat = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 0 });
const errorText = (error: unknown) => (error instanceof Error ? error.message : error);

/**
 * "Regência": the running summary of the active workstation in the sidebar: how many panels play, whether
 * the maestro waits for the user, which panels went silent with a task open, which model switches are worth
 * making, and a bar per panel with its token use, last sign of life and current work. It only reads.
 */
export function ConductorRail({ workstationId, terminals: given, signsOfLife, stalledPanels }: ConductorRailProps) {
  const queryClient = useQueryClient();
  const terminals = useMemo(
    () => given.map(readDescriptor).filter((d): d is TerminalDescriptor => d !== null),
    [given],
  );
  const stalled = useMemo(() => readStalledPanels(stalledPanels), [stalledPanels]);

  usePanelTaskUpdates(workstationId);
  useEffect(
    () =>
      travik().onModelSwitchAdviceChanged((payload) => {
        const parsed = adviceChangedSchema.safeParse(payload);
        if (parsed.success) queryClient.setQueryData(adviceKey, parsed.data.advices);
      }),
    [queryClient],
  );

  const needsYou = needsYouReason(terminals);
  const barList = bars(terminals, signsOfLife);
  const stalledIds = new Set(stalled.map((s) => s.terminalId));

  return (
    <aside className="conductor-rail" aria-label={T.label}>
      <header className="conductor-rail-header">
        <h2 className="conductor-rail-title">{T.title}</h2>
        <span className="conductor-rail-playing">{T.playing(playingCount(terminals))}</span>
      </header>

      {needsYou !== null && (
        <section className="conductor-rail-section conductor-rail-needs-you">
          <h3 className="conductor-rail-heading label" aria-label={T.needsYouLabel}>
            {T.needsYou}
          </h3>
          <ul className="conductor-rail-rows">
            <li className="conductor-rail-row">
              <span className="conductor-rail-dot" aria-hidden="true" />
              <span className="conductor-rail-name">{needsYou.name}</span>
              <span className="conductor-rail-reason">{needsYou.reason}</span>
            </li>
          </ul>
        </section>
      )}

      {stalled.length > 0 && (
        <section className="conductor-rail-section conductor-rail-stalled">
          <h3 className="conductor-rail-heading label" aria-label={T.stalledLabel(stalled.length)}>
            {T.stalled(stalled.length)}
          </h3>
          <ul className="conductor-rail-rows">
            {stalled.map((stall) => {
              const reason = <span className="conductor-rail-reason">{stalledReason(stall)}</span>;
              return (
                <li key={stall.terminalId} className="conductor-rail-row">
                  <span className="conductor-rail-dot" aria-hidden="true" />
                  <span className="conductor-rail-name">{stall.panelName}</span>
                  {stall.pendingTask.truncated ? (
                    <Tooltip description={stall.pendingTask.full} details={[{ label: T.panel, value: stall.panelName }]} {...BESIDE}>
                      {reason}
                    </Tooltip>
                  ) : (
                    reason
                  )}
                </li>
              );
            })}
          </ul>
        </section>
      )}

      <FailureBoundary onError={(error) => console.error(T.adviceConsole, errorText(error))} fallback={() => null}>
        <Suspense fallback={null}>
          <AdviceSection workstationId={workstationId} />
        </Suspense>
      </FailureBoundary>

      <section className="conductor-rail-section conductor-rail-compass" aria-labelledby="conductor-rail-compass-title">
        <h3 id="conductor-rail-compass-title" className="conductor-rail-heading label">
          {T.compass}
        </h3>
        <FailureBoundary
          onError={(error) => console.error(T.tasksConsole, errorText(error))}
          fallback={(_error, retry) => (
            <>
              <BarList bars={barList} terminals={terminals} tasks={null} stalledIds={stalledIds} />
              <div className="conductor-rail-failure" role="alert">
                <span>{T.tasksFailed}</span>
                <button type="button" className="button button-ghost button-small" onClick={retry}>
                  {T.retry}
                </button>
              </div>
            </>
          )}
        >
          <Suspense fallback={<BarList bars={barList} terminals={terminals} tasks={null} stalledIds={stalledIds} />}>
            <BarsWithWork workstationId={workstationId} bars={barList} terminals={terminals} stalledIds={stalledIds} />
          </Suspense>
        </FailureBoundary>
      </section>
    </aside>
  );
}

function AdviceSection({ workstationId }: { workstationId: string }) {
  const { data } = useSuspenseQuery({
    queryKey: adviceKey,
    queryFn: async () => adviceListSchema.parse(await travik().listModelSwitchAdvice()),
  });
  const advices = advicesFor(data, workstationId);
  if (advices.length === 0) return null;
  return (
    <section className="conductor-rail-section conductor-rail-advice" aria-labelledby="conductor-rail-advice-title">
      <h3 id="conductor-rail-advice-title" className="conductor-rail-heading label">
        {T.advice}
      </h3>
      <ul className="conductor-rail-rows">
        {advices.map((advice) => {
          const details: TooltipDetail[] = [{ label: T.panels, value: advice.panels.map((p) => p.name).join(", ") }];
          if (advice.suggestion !== null) details.push({ label: T.why, value: advice.suggestion.reason });
          return (
            <li key={advice.adviceId} className="conductor-rail-advice-item" data-advice-level={advice.level}>
              <Tooltip description={advice.summary} details={details} {...BESIDE}>
                <span className="conductor-rail-advice-summary">{advice.summary}</span>
                <span className="conductor-rail-advice-suggestion">
                  {advice.suggestion === null
                    ? T.noAlternative
                    : T.suggestion(advice.suggestion.cliId, advice.suggestion.model, advice.suggestion.effort)}
                </span>
              </Tooltip>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

interface BarListProps {
  bars: readonly Bar[];
  terminals: readonly TerminalDescriptor[];
  /** The panel tasks, or null while they load or after a failure: the bars then show no work lines. */
  tasks: readonly PanelTask[] | null;
  stalledIds: ReadonlySet<string>;
}

function BarsWithWork({ workstationId, ...rest }: Omit<BarListProps, "tasks"> & { workstationId: string }) {
  const { data } = useSuspenseQuery(panelTasksQuery(workstationId));
  return <BarList {...rest} tasks={data} />;
}

function BarList({ bars: list, terminals, tasks, stalledIds }: BarListProps) {
  return (
    <ul className="conductor-rail-bars">
      {list.map((bar, index) => {
        const terminal = terminals[index]!;
        const work = tasks === null ? null : workLine(terminal, tasks);
        const stalled = stalledIds.has(bar.terminalId);
        const clock = bar.lastSignOfLifeAt === null ? null : clockOf(bar.lastSignOfLifeAt);
        const workText = work === null ? null : (
          <span className="conductor-rail-work" data-work-kind={work.kind}>
            {work.line}
          </span>
        );
        return (
          <li key={bar.terminalId} className="conductor-rail-bar">
            <span className="conductor-rail-bar-name">{bar.name}</span>
            <span
              className="conductor-rail-track"
              role="img"
              aria-label={T.barLabel(bar.name, bar.stateLabel, tokensFormat.format(bar.totalTokens))}
              data-pane-state={bar.paneState}
            >
              <span className="conductor-rail-fill" style={{ width: `${bar.fillPercent}%` }} />
            </span>
            {(stalled || clock !== null || work !== null) && (
              <span className="conductor-rail-bar-line">
                {stalled ? (
                  <span className="conductor-rail-mark">{T.noSignal}</span>
                ) : (
                  clock !== null && (
                    <span className="conductor-rail-time">
                      <span aria-hidden="true">{`${clock.hours}:${clock.minutes}`}</span>
                      <span className="visually-hidden">{T.lastSignal(clock.hours, clock.minutes)}</span>
                    </span>
                  )
                )}
                {work !== null && workText !== null &&
                  (work.detail === null ? (
                    workText
                  ) : (
                    <Tooltip description={work.detail} details={[{ label: T.panel, value: bar.name }]} {...BESIDE}>
                      {workText}
                    </Tooltip>
                  ))}
              </span>
            )}
          </li>
        );
      })}
    </ul>
  );
}
