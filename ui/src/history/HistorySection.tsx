import { Suspense, useState } from "react";
import { FailureBoundary, failureMessage } from "../app/FailureBoundary";
import {
  formatChangeLine,
  formatCompactTokens,
  formatCost,
  formatDateTime,
  formatDay,
  formatDuration,
  formatTime,
} from "./formats";
import { requestKey, type HistoryCommit, type HistoryDay, type HistoryRequest, type HistoryTask } from "./model";
import { useProjectList, useReport, useTodaySummary } from "./queries";
import { historyTexts as T } from "./texts";
import "./history.css";

/**
 * The home's "Histórico": today's summary and the projects with history, or one project's full report.
 * Reads and rendering failures stay inside the section, which offers to try again.
 */
export function HistorySection() {
  const [chosen, setChosen] = useState<string | null>(null);
  return (
    <section className="history" aria-labelledby="home-history-title" aria-describedby="home-history-description">
      <h2 id="home-history-title" className="history-heading">
        {T.heading}
      </h2>
      <p id="home-history-description" className="help">
        {T.description}
      </p>
      <FailureBoundary
        onError={(error, stack) => console.error(T.consoleFailure, error, stack)}
        fallback={(error, retry) => (
          <div className="history-failure" role="alert">
            <p>{failureMessage(error, T.failedFallback)}</p>
            <button type="button" className="button button-secondary button-small" onClick={retry}>
              {T.retry}
            </button>
          </div>
        )}
      >
        <Suspense fallback={<HistoryLoading />}>
          {chosen === null ? (
            <>
              <TodaySummaryBlock />
              <ProjectList onChoose={setChosen} />
            </>
          ) : (
            <ProjectDetail folderPath={chosen} onBack={() => setChosen(null)} />
          )}
        </Suspense>
      </FailureBoundary>
    </section>
  );
}

function HistoryLoading() {
  return (
    <p className="history-loading" role="status" aria-live="polite">
      {T.loading}
    </p>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="history-figure">
      <dt className="label">{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function TodaySummaryBlock() {
  const { totals, today } = useTodaySummary();
  return (
    <section className="history-today" aria-labelledby="home-history-today-summary">
      <h3 id="home-history-today-summary" className="history-subheading">
        {T.todayHeading}
      </h3>
      <p className="help">{T.todayLine(formatDay(today))}</p>
      <dl className="history-figures">
        <Figure label={T.activeTime} value={formatDuration(totals.elapsedSeconds)} />
        <Figure label={T.totalTokens} value={formatCompactTokens(totals.totalTokens)} />
        <Figure label={T.cost} value={formatCost(totals.costUsd)} />
      </dl>
    </section>
  );
}

function ProjectList({ onChoose }: { onChoose: (folderPath: string) => void }) {
  const projects = useProjectList();
  if (projects.length === 0) {
    return (
      <div className="history-empty">
        <p>{T.emptyLine}</p>
        <p className="help">{T.emptyHint}</p>
      </div>
    );
  }
  return (
    <section className="history-projects">
      <h3 id="home-history-project-list" className="history-subheading">
        {T.projectListHeading}
      </h3>
      <ul className="history-project-list" aria-label={T.projectListHeading}>
        {projects.map((project) => (
          <li key={project.folderPath}>
            <button type="button" className="history-project" onClick={() => onChoose(project.folderPath)}>
              <span className="history-project-head">
                <span className="history-project-name">{project.name}</span>
                <span className="badge" data-kind={project.kind}>
                  {project.kind === "git" ? T.kindGit : T.kindFolder}
                </span>
              </span>
              <span className="history-project-path">{project.folderPath}</span>
              <span className="history-project-foot">
                <span>{T.lastActivity(formatDateTime(project.lastActivityAt, T.noActivity))}</span>
                <span>{formatDuration(project.totals.elapsedSeconds)}</span>
                <span>{T.tokensSuffix(formatCompactTokens(project.totals.totalTokens))}</span>
                <span>{formatCost(project.totals.costUsd)}</span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function ProjectDetail({ folderPath, onBack }: { folderPath: string; onBack: () => void }) {
  const report = useReport({ project: folderPath });
  return (
    <div className="history-detail">
      <button type="button" className="button button-ghost button-small history-back" onClick={onBack}>
        {T.back}
      </button>
      {report.days.length === 0 ? (
        <div className="history-empty">
          <p className="help">{T.projectEmptyHint}</p>
        </div>
      ) : (
        <>
          <p className="label">{T.projectLabel}</p>
          <p className="history-project-key">{report.projectKey}</p>
          {report.days.map((day) => (
            <DayBlock key={day.day} day={day} />
          ))}
        </>
      )}
    </div>
  );
}

function UnpricedNotice({ count }: { count: number }) {
  if (!(count > 0)) return null;
  return (
    <p className="history-unpriced" role="status" aria-live="polite">
      {T.unpriced(count)}
    </p>
  );
}

function DayBlock({ day }: { day: HistoryDay }) {
  const headingId = `history-day-${day.day}`;
  const longDate = formatDay(day.day);
  const t = day.totals;
  return (
    <section className="history-day" aria-labelledby={headingId}>
      <h3 id={headingId} className="history-subheading">
        {longDate}
      </h3>
      <dl className="history-figures">
        <Figure label={T.activeTime} value={formatDuration(t.elapsedSeconds)} />
        <Figure label={T.panels} value={T.panelCount(t.agentCount)} />
        <Figure label={T.tasks} value={T.taskCount(t.taskCount)} />
        <Figure label={T.inputTokens} value={formatCompactTokens(t.inputTokens)} />
        <Figure label={T.cachedTokens} value={formatCompactTokens(t.cachedInputTokens)} />
        <Figure label={T.outputTokens} value={formatCompactTokens(t.outputTokens)} />
        <Figure label={T.totalTokens} value={formatCompactTokens(t.totalTokens)} />
        <Figure label={T.cost} value={formatCost(t.costUsd)} />
        <Figure label={T.commits} value={T.commitCount(t.commitCount)} />
      </dl>
      <UnpricedNotice count={t.unpricedTaskCount} />
      <ul className="history-requests" aria-label={T.requestsOf(longDate)}>
        {day.requests.map((request, position) => (
          <RequestItem key={requestKey(request, position)} request={request} bodyId={`history-request-${requestKey(request, position)}`} />
        ))}
      </ul>
    </section>
  );
}

function RequestItem({ request, bodyId }: { request: HistoryRequest; bodyId: string }) {
  const [expanded, setExpanded] = useState(false);
  const t = request.totals;
  return (
    <li className="history-request">
      <button
        type="button"
        className="history-request-toggle"
        aria-expanded={expanded}
        aria-controls={bodyId}
        onClick={() => setExpanded((value) => !value)}
      >
        <span className="history-chevron" aria-hidden="true" data-expanded={expanded}>
          {T.chevron}
        </span>
        <time aria-label={formatDateTime(request.requestedAt)}>{formatTime(request.requestedAt)}</time>
        <span className="history-request-summary">{request.summary}</span>
        <span className="history-request-line">
          {`${T.taskCount(t.taskCount)} · ${formatDuration(t.elapsedSeconds)} · ${T.tokensSuffix(formatCompactTokens(t.totalTokens))} · ${formatCost(t.costUsd)}`}
        </span>
      </button>
      <div id={bodyId} className="history-request-body" hidden={!expanded}>
        <UnpricedNotice count={t.unpricedTaskCount} />
        {request.tasks.map((task) => (
          <TaskCard key={task.taskId} task={task} />
        ))}
      </div>
    </li>
  );
}

function TaskCard({ task }: { task: HistoryTask }) {
  return (
    <article className="history-task" data-outcome={task.outcome}>
      <header className="history-task-head">
        <span className="history-task-panel">{task.panelName}</span>
        <span className="badge">{task.outcome}</span>
      </header>
      <p className="history-task-text">{task.text}</p>
      <p className="history-task-metrics">
        <span>{T.metricTime} {formatDuration(task.elapsedSeconds)}</span>
        <span>{T.metricInput} {formatCompactTokens(task.inputTokens)}</span>
        <span>{T.metricCache} {formatCompactTokens(task.cachedInputTokens)}</span>
        <span>{T.metricOutput} {formatCompactTokens(task.outputTokens)}</span>
        <span>{T.metricTotal} {formatCompactTokens(task.totalTokens)}</span>
        <span>{T.metricCost} {formatCost(task.costUsd)}</span>
        {task.models.length > 0 && <span>{T.metricModels} {task.models.join(", ")}</span>}
      </p>
      {task.commits.length > 0 && (
        <ul className="history-commits" aria-label={T.taskCommits}>
          {task.commits.map((commit) => (
            <CommitCard key={commit.sha} commit={commit} />
          ))}
        </ul>
      )}
    </article>
  );
}

const FILES_SHOWN_AT_ONCE = 5;

function CommitCard({ commit }: { commit: HistoryCommit }) {
  const [filesOpen, setFilesOpen] = useState(false);
  const diffLine = commit.diff === null ? "" : formatChangeLine(commit.diff.insertions, commit.diff.deletions);
  const filesId = `history-commit-files-${commit.sha}`;
  const collapsible = commit.files.length > FILES_SHOWN_AT_ONCE;
  return (
    <li className="history-commit">
      <p className="history-commit-title">
        <code>{commit.sha.trim().slice(0, 7)}</code> {commit.subject}
      </p>
      <p className="history-commit-meta">
        {commit.authorName !== null && <span>{commit.authorName}</span>}
        {commit.authoredAt !== null && <span>{formatDateTime(commit.authoredAt)}</span>}
        {diffLine !== "" && <span aria-label={T.changes(diffLine)}>{diffLine}</span>}
        {commit.diff !== null && commit.diff.filesChanged !== null && <span>{T.fileCount(commit.diff.filesChanged)}</span>}
      </p>
      {commit.files.length > 0 && (
        <>
          {collapsible && (
            <button
              type="button"
              className="history-files-toggle"
              aria-expanded={filesOpen}
              aria-controls={filesId}
              onClick={() => setFilesOpen((value) => !value)}
            >
              <span className="history-chevron" aria-hidden="true" data-expanded={filesOpen}>
                {T.chevron}
              </span>
              {T.changedFileCount(commit.files.length)}
            </button>
          )}
          <ul id={filesId} className="history-files" aria-label={T.changedFiles} hidden={collapsible && !filesOpen}>
            {commit.files.map((file) => {
              const line = formatChangeLine(file.insertions, file.deletions);
              return (
                <li key={file.path} className="history-file">
                  <span className="badge">{file.changeType}</span>
                  <code>{file.path}</code>
                  {line !== "" && <span aria-label={T.changes(line)}>{line}</span>}
                </li>
              );
            })}
          </ul>
        </>
      )}
    </li>
  );
}
