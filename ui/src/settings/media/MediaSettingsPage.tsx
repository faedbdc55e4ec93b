import { useQueryClient, useSuspenseQueries } from "@tanstack/react-query";
import { Suspense, useState } from "react";
import { FailureBoundary, failureMessage } from "../../app/FailureBoundary";
import { travik } from "../../bridge/access";
import { imageToolRows, type ImageToolRow } from "../../catalogue/image-tools";
import { ErrorRow, LoadingLine, SettingsPage, SettingsSection } from "../frame/blocks";
import { checked } from "../shared/answers";
import { OpenRouterKeyForm } from "./OpenRouterKeyForm";
import { MediaModelPicker } from "./MediaModelPicker";
import {
  catalogSchema,
  imageStatusesSchema,
  isKeyValid,
  keyStateSchema,
  mediaKeys,
  selectionSchema,
  type MediaSelection,
} from "./model";
import { imageReadiness, videoReadiness, type ReadinessCard } from "./rules";
import { SelectionSaves } from "./selection-saves";
import { mediaTexts as T, type MediaKind } from "./texts";
import "./media.css";

/** "Mídia": where generated images and videos come from, and the setting up of both sources. */
export function MediaSettingsPage() {
  return (
    <SettingsPage titleId="media-page-title" title={T.title} intro={T.intro}>
      <FailureBoundary
        onError={(error) => console.error(T.consoleFailure, error)}
        fallback={(error, retry) => <ErrorRow message={failureMessage(error, T.loadFailed)} onRetry={retry} />}
      >
        <Suspense fallback={<LoadingLine>{T.loading}</LoadingLine>}>
          <MediaSources />
        </Suspense>
      </FailureBoundary>
    </SettingsPage>
  );
}

function useMediaReads() {
  const [tools, key, catalog, selection] = useSuspenseQueries({
    queries: [
      {
        queryKey: mediaKeys.localTools,
        queryFn: () => checked(imageStatusesSchema, travik().listImageCliStatuses()),
      },
      { queryKey: mediaKeys.keyState, queryFn: () => checked(keyStateSchema, travik().getOpenRouterKeyState()) },
      { queryKey: mediaKeys.catalog, queryFn: () => checked(catalogSchema, travik().listOpenRouterModels()) },
      { queryKey: mediaKeys.selection, queryFn: () => checked(selectionSchema, travik().getOpenRouterSelection()) },
    ],
  });
  return { statuses: tools.data, key: key.data, catalog: catalog.data, selection: selection.data };
}

function MediaSources() {
  const client = useQueryClient();
  const { statuses, key, catalog, selection } = useMediaReads();
  const [selectionError, setSelectionError] = useState<string | null>(null);
  const tools = imageToolRows(statuses);
  const keyValid = isKeyValid(key);
  const usable = tools.filter((tool) => tool.usable).map((tool) => tool.displayName);
  const cards = [imageReadiness(usable, keyValid, selection.image.length), videoReadiness(keyValid, selection.video.length)];

  const [saves] = useState(
    () =>
      new SelectionSaves({
        shown: () => client.getQueryData<MediaSelection>(mediaKeys.selection),
        show: (selection) => {
          // A read still under way would put back what it found; cancelling it reverts at once.
          void client.cancelQueries({ queryKey: mediaKeys.selection });
          client.setQueryData(mediaKeys.selection, selection);
        },
        send: (selection) => checked(selectionSchema, travik().setOpenRouterSelection({ selection })),
        report: setSelectionError,
      }),
  );
  const saveSelection = (next: MediaSelection) => void saves.save(next);

  return (
    <>
      <SettingsSection titleId="media-readiness-title" title={T.readinessTitle}>
        <div className="media-readiness">
          {cards.map((card) => (
            <ReadinessCardView key={card.kind} card={card} />
          ))}
        </div>
      </SettingsSection>
      <SettingsSection titleId="media-sources-title" title={T.sourcesTitle} help={T.sourcesHelp}>
        <div className="media-sources">
          <section className="settings-card" data-active={keyValid ? "true" : "false"} aria-labelledby="media-openrouter-title">
            <h3 id="media-openrouter-title" className="settings-card-title">
              {T.openRouter}
            </h3>
            <p className="help">{T.openRouterSubtitle}</p>
            <p className="media-warning" data-tone="warning">
              {T.openRouterOnlyVideo}
            </p>
            <OpenRouterKeyForm keyState={key} />
          </section>
          <LocalTools tools={tools} />
        </div>
      </SettingsSection>
      <SettingsSection titleId="media-models-title" title={T.modelsTitle}>
        {keyValid ? (
          <>
            <p className="settings-section-help">{T.modelsHelp}</p>
            {selectionError !== null && (
              <p className="settings-notice" data-tone="error" role="alert">
                {selectionError}
              </p>
            )}
            {(["image", "video"] as const satisfies readonly MediaKind[]).map((kind) => (
              <MediaModelPicker key={kind} kind={kind} catalog={catalog} selection={selection} onChange={saveSelection} />
            ))}
          </>
        ) : (
          <p className="settings-section-help">{T.modelsNeedKey}</p>
        )}
      </SettingsSection>
    </>
  );
}

function ReadinessCardView({ card }: { card: ReadinessCard }) {
  const base = `media-readiness-${card.kind}`;
  return (
    <article className="settings-card media-readiness-card" data-level={card.level} aria-labelledby={`${base}-headline`}>
      <div className="settings-card-head">
        <span className="media-dot" aria-hidden="true" />
        <h3 id={`${base}-headline`} className="settings-card-title">
          {card.headline}
        </h3>
        <span className="badge settings-badge" data-tone={card.level === "ready" ? "ok" : "warn"}>
          {card.level === "ready" ? T.ready : T.action}
        </span>
      </div>
      <p id={`${base}-detail`} className="help">
        {card.detail}
      </p>
      {card.action !== null && (
        <p id={`${base}-action`} className="media-action">
          {card.action}
        </p>
      )}
    </article>
  );
}

function LocalTools({ tools }: { tools: ImageToolRow[] }) {
  return (
    <section className="settings-card" aria-labelledby="media-local-tools-title">
      <h3 id="media-local-tools-title" className="settings-card-title">
        {T.localTools}
      </h3>
      <p className="help">{T.localToolsSubtitle}</p>
      <p className="help">{T.localToolsRule}</p>
      <ol className="media-tools">
        {tools.map((tool) => (
          <li key={tool.id} className="media-tool" data-usable={tool.usable ? "true" : "false"}>
            <div className="media-tool-head">
              <span className="media-tool-position">{tool.attemptPosition}</span>
              <span className="inline-label">{tool.displayName}</span>
              <span
                id={`local-tool-${tool.id}-state`}
                className="badge settings-badge"
                data-tone={tool.usable ? "ok" : tool.installed ? "warn" : undefined}
              >
                {tool.usable ? T.toolUsable : tool.installed ? T.toolNoSession : T.toolMissing}
              </span>
            </div>
            <p id={`local-tool-${tool.id}-detail`} className="help">
              {tool.detail}
            </p>
            {!tool.usable && (
              <p className="help">
                <b>{T.howToFix}</b> {tool.setupHint}
              </p>
            )}
          </li>
        ))}
      </ol>
      {!tools.some((tool) => tool.usable) && (
        <p className="media-warning" data-tone="warning">
          {T.noToolReady}
        </p>
      )}
      <p className="media-warning" data-tone="warning">
        {T.noLocalVideo}
      </p>
    </section>
  );
}
