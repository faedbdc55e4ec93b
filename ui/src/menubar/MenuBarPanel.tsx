import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useBuildMetadata, versionLabel } from "../app/build-metadata";
import { travik } from "../bridge/access";
import { buildQuotaView, type QuotaLevel } from "../quota/model";
import { hueStyle, ProviderTile, QuotaTrack } from "../quota/parts";
import { useClock, useLiveQuota, VIEW_CLOCK_MS } from "../quota/live";
import { buildPanelView, heightToSend, readingSummary, type PanelCard, type PanelWindowRow } from "./model";
import { menuBarTexts as T } from "./texts";
import "../quota/quota.css";
import "./menubar.css";

const HIDE_WINDOW = "plugin:window|hide";

function report(prefix: string) {
  return (error: unknown) => console.error(prefix, error);
}

/** A call through the bridge whose failure, also that of a missing bridge, goes to the console. */
function attempt(run: () => Promise<unknown>, prefix: string): Promise<void> {
  let sent: Promise<unknown>;
  try {
    sent = run();
  } catch (error) {
    sent = Promise.reject(error);
  }
  return sent.then(() => undefined, report(prefix));
}

/** Asks the shell to fit the panel's window to its content, on mount and whenever the content's size changes. */
function useFitToContent(
  frame: RefObject<HTMLElement | null>,
  area: RefObject<HTMLElement | null>,
  content: RefObject<HTMLElement | null>,
): void {
  const lastSent = useRef<number | null>(null);
  useEffect(() => {
    const measure = () => {
      if (frame.current === null || area.current === null || content.current === null) return;
      const height = heightToSend(
        frame.current.getBoundingClientRect().height,
        area.current.getBoundingClientRect().height,
        content.current.getBoundingClientRect().height,
        lastSent.current,
      );
      if (height === null || window.travik === undefined) return;
      lastSent.current = height;
      attempt(() => travik().fitMenuBarPanel(height), T.fitFailed);
    };
    measure();
    if (typeof ResizeObserver !== "function" || content.current === null) return;
    const observer = new ResizeObserver(measure);
    observer.observe(content.current, { box: "border-box" });
    return () => observer.disconnect();
  }, [frame, area, content]);
}

/**
 * The menu-bar panel: the live quota data arranged for a narrow window under the status-area icon, with four
 * actions of which only "Providers" acts. Escape hides the panel; losing the focus hides it too (the shell
 * does that).
 */
export function MenuBarPanel() {
  const snapshot = useLiveQuota();
  const now = useClock(VIEW_CLOCK_MS);
  const view = useMemo(() => (snapshot === null ? null : buildQuotaView(snapshot, now)), [snapshot, now]);
  const panel = useMemo(() => (view === null ? null : buildPanelView(view)), [view]);
  const { metadata } = useBuildMetadata();
  const [refreshing, setRefreshing] = useState(false);
  const frameRef = useRef<HTMLElement>(null);
  const areaRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  useFitToContent(frameRef, areaRef, contentRef);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      attempt(() => {
        const host = window.__TRAVIK_HOST__;
        if (host === undefined) throw new Error("the window host's interface object is not available in this page");
        return host.invoke(HIDE_WINDOW);
      }, T.hideFailed);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const refresh = useCallback(() => {
    setRefreshing(true);
    attempt(() => travik().refreshQuotaLive({}), T.refreshFailed).then(() => setRefreshing(false));
  }, []);

  const openApp = useCallback(() => {
    attempt(() => travik().openApp(), T.openFailed);
  }, []);

  const summary = snapshot === null ? "" : readingSummary(view, now);
  return (
    <main ref={frameRef} className="menubar-frame" data-screen="menu-bar">
      <span className="menubar-arrow" aria-hidden="true" />
      <section className="menubar-panel" aria-labelledby="menubar-title">
        <header className="menubar-header">
          <span className="menubar-diamond" aria-hidden="true">
            ◆
          </span>
          <h1 id="menubar-title" className="menubar-title">
            {T.title}
          </h1>
          {view !== null && <span className="quota-pill">{view.coverageLabel}</span>}
          <span className="quota-spacer" />
          <button
            type="button"
            className="menubar-refresh"
            aria-label={T.refresh}
            disabled={refreshing}
            onClick={refresh}
          >
            {view === null ? T.refresh : T.refreshMark + view.ageLabel}
          </button>
          <span className="visually-hidden" aria-live="polite">
            {refreshing ? T.refreshing : summary}
          </span>
        </header>
        <div ref={areaRef} className="menubar-scroll">
          <div ref={contentRef} className="menubar-content">
            {view === null || panel === null ? (
              <p className="quota-empty">{T.noView}</p>
            ) : (
              <>
                <div className="menubar-band">
                  <section className="menubar-section menubar-headline" data-level={panel.headline?.level ?? "empty"}>
                    <h2 className="quota-band-heading">
                      <span className="quota-live-dot oxlen-pulse" aria-hidden="true" />
                      {T.headlineHeading}
                    </h2>
                    {panel.headline === null ? (
                      <p className="quota-empty">{T.noView}</p>
                    ) : (
                      <>
                        <p className="visually-hidden">{panel.headline.spoken}</p>
                        <div aria-hidden="true" className="menubar-headline-body">
                          <p className="menubar-headline-figure">
                            {Math.round(panel.headline.usedPercent)}
                            <span className="quota-headline-unit">%</span>
                            {panel.headline.mark !== null && <span className="menubar-mark">{panel.headline.mark}</span>}
                          </p>
                          <p className="menubar-line">
                            <span className="menubar-ellipsis">{panel.headline.providerName}</span>
                            <span className="menubar-keep"> · {panel.headline.windowLabel}</span>
                          </p>
                          <p className="menubar-line quota-muted">
                            <span className="menubar-ellipsis">{panel.headline.maskedName}</span>
                            {panel.headline.resetLabel !== null && (
                              <span className="menubar-keep">{T.resetPart(panel.headline.resetLabel)}</span>
                            )}
                          </p>
                          <QuotaTrack percent={panel.headline.usedPercent} level={panel.headline.level} marks="quarters" />
                          {panel.headline.paceEstimate !== null && (
                            <p className="quota-pace">{T.paceLine(panel.headline.paceEstimate)}</p>
                          )}
                        </div>
                      </>
                    )}
                  </section>
                  <section className="menubar-section">
                    <h2 className="quota-band-heading">{T.resetsHeading}</h2>
                    {panel.resets.length === 0 ? (
                      <p className="quota-empty">{T.noResets}</p>
                    ) : (
                      <ul className="menubar-resets">
                        {panel.resets.map((row) => (
                          <li key={row.key} data-level={row.level}>
                            <span className="visually-hidden">{row.spoken}</span>
                            <span className="menubar-reset-row" aria-hidden="true">
                              <span className="quota-reset-countdown">{row.countdown}</span>
                              <QuotaTrack percent={row.usedPercent} level={row.level} marks="none" />
                              <span className="quota-reset-owner">{row.owner}</span>
                            </span>
                          </li>
                        ))}
                      </ul>
                    )}
                  </section>
                </div>
                {panel.wide.map((card) => (
                  <PanelCardView key={card.providerId} card={card} wide />
                ))}
                {panel.grid.length > 0 && (
                  <div className="menubar-grid">
                    {panel.grid.map((card) => (
                      <PanelCardView key={card.providerId} card={card} wide={false} />
                    ))}
                  </div>
                )}
                {panel.hasSilent && (
                  <section className="menubar-section menubar-silent">
                    <h2 className="quota-band-heading">{T.silentHeading}</h2>
                    {panel.silentLines.map((line) => (
                      <p key={line.key} className="menubar-silent-line">
                        <span className="visually-hidden">{line.spoken}</span>
                        <span aria-hidden="true">
                          <strong>{line.providerName}</strong> {line.label}
                        </span>
                      </p>
                    ))}
                  </section>
                )}
              </>
            )}
          </div>
        </div>
        <div className="menubar-actions">
          <ActionButton mark="▤" label={T.actions.retrospective} hint={T.actions.retrospectiveHint}
            reason={T.actions.retrospectiveReason} />
          <ActionButton
            mark="▸"
            label={T.actions.providers}
            hint={view?.coverageLabel ?? null}
            spoken={
              T.actions.providers + (view === null ? "" : `, ${view.coverageLabel}`) + ". " + T.actions.openApp
            }
            onPress={openApp}
          />
          <ActionButton mark="✓" boxed label={T.actions.startWithSystem} reason={T.actions.startWithSystemReason} />
          <ActionButton mark="↑" label={T.actions.update} hint={T.actions.updateHint} reason={T.actions.updateReason} />
        </div>
        <footer className="menubar-footer">
          {metadata !== null && (
            <>
              <span aria-hidden="true">{versionLabel(metadata)}</span>
              <span className="visually-hidden">{T.versionSpoken(versionLabel(metadata))}</span>
            </>
          )}
        </footer>
      </section>
    </main>
  );
}

function ActionButton({
  mark,
  label,
  hint = null,
  reason,
  spoken,
  boxed = false,
  onPress,
}: {
  mark: string;
  label: string;
  hint?: string | null;
  reason?: string;
  spoken?: string;
  boxed?: boolean;
  onPress?: () => void;
}) {
  const inert = onPress === undefined;
  const sentence = (spoken ?? label) + (reason === undefined ? "" : `, ${reason}`);
  return (
    <button
      type="button"
      className="menubar-action"
      aria-disabled={inert ? "true" : undefined}
      data-inert={inert ? "true" : undefined}
      onClick={onPress}
    >
      {boxed ? (
        <span className="menubar-action-check" role="checkbox" aria-checked="false" aria-hidden="true">
          {mark}
        </span>
      ) : (
        <span className="menubar-action-mark" aria-hidden="true">
          {mark}
        </span>
      )}
      <span className="menubar-action-label" aria-hidden="true">
        {label}
      </span>
      {hint !== null && (
        <span className="menubar-action-hint" aria-hidden="true">
          {hint}
        </span>
      )}
      <span className="visually-hidden">{sentence}</span>
    </button>
  );
}

function PanelCardView({ card, wide }: { card: PanelCard; wide: boolean }) {
  return (
    <article className="menubar-card" data-wide={wide ? "true" : "false"} style={hueStyle(card.hue)}>
      <header className="quota-card-header">
        <ProviderTile initial={card.initial} hue={card.hue} />
        <h2 className="quota-card-name">{card.name}</h2>
        <span className="quota-card-summary">{card.summary}</span>
        <span className="visually-hidden">{card.spoken}</span>
      </header>
      <div className="menubar-accounts">
        {card.accounts.map((account, index) => (
          <div key={index} className="quota-account">
            <div className="quota-account-header">
              <span className="visually-hidden">{account.spoken}</span>
              <span className="quota-account-name" aria-hidden="true">
                {account.maskedName}
              </span>
              {account.ageLabel !== null && (
                <span className="quota-badge" aria-hidden="true">
                  {account.ageLabel}
                </span>
              )}
              {account.planBadge !== null && (
                <span className="quota-badge quota-plan" aria-hidden="true">
                  {account.planBadge}
                </span>
              )}
            </div>
            {account.rows.map((row) => (
              <PanelRow key={row.id} row={row} />
            ))}
          </div>
        ))}
      </div>
      {card.unavailable.map((entry) => (
        <p key={entry.key} className="quota-unavailable">
          {entry.label}
        </p>
      ))}
    </article>
  );
}

function PanelRow({ row }: { row: PanelWindowRow }) {
  const level: QuotaLevel = row.level;
  return (
    <div className="menubar-row" data-level={level}>
      <span className="visually-hidden">{row.spoken}</span>
      <span className="menubar-row-visual" aria-hidden="true">
        <span className="quota-row-label">{row.label}</span>
        {row.usedPercent === null && row.providerMessage !== null ? (
          <span className="quota-row-message">{row.providerMessage}</span>
        ) : (
          <>
            <QuotaTrack percent={row.usedPercent} level={level} marks="halves" />
            <span className="quota-row-percent">
              {row.shownPercent}
              {row.mark !== null && <span className="menubar-mark">{row.mark}</span>}
            </span>
          </>
        )}
        {row.resetLabel !== null && <span className="quota-row-reset">{row.resetLabel}</span>}
      </span>
    </div>
  );
}
