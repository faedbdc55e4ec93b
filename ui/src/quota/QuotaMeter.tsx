import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type RefObject,
} from "react";
import { useBuildMetadata, versionLabel } from "../app/build-metadata";
import { travik } from "../bridge/access";
import { runFocusCycle } from "../controls/focus-cycle";
import { HOME_KEY } from "../shell/views";
import { ageDuration, buildQuotaView, shownPercent, type QuotaCard, type QuotaView } from "./model";
import { hueStyle, ProviderTile, QuotaTrack } from "./parts";
import { useClock, useLiveQuota, VIEW_CLOCK_MS } from "./live";
import { quotaTexts as T } from "./texts";
import { TodayCost } from "./TodayCost";
import "./quota.css";

/** After a manual refresh the button rests this long. */
export const REFRESH_COOL_DOWN_MS = 120_000;

const POPOVER_ID = "quota-popover";
const NO_DRAG = { "data-travik-drag-region": "false" } as const;

/**
 * The title bar's live quota meter: the sparkline of the providers closest to their ceilings, the nearest
 * ceiling and today's cost; a press opens the popover "Uso & limites".
 */
export function QuotaMeter({ onSelectView }: { onSelectView: (key: string) => void }) {
  const snapshot = useLiveQuota();
  const now = useClock(VIEW_CLOCK_MS);
  const view = useMemo(() => (snapshot === null ? null : buildQuotaView(snapshot, now)), [snapshot, now]);
  const [open, setOpen] = useState(false);
  const [refresh, setRefresh] = useState<{ pending: boolean; earliestNext: number }>({ pending: false, earliestNext: 0 });
  const triggerRef = useRef<HTMLButtonElement>(null);

  const close = useCallback(() => {
    setOpen(false);
    triggerRef.current?.focus();
  }, []);

  const requestRefresh = useCallback(() => {
    setRefresh({ pending: true, earliestNext: Date.now() + REFRESH_COOL_DOWN_MS });
    const settle = () => setRefresh((current) => ({ ...current, pending: false }));
    let sent: Promise<unknown>;
    try {
      sent = travik().refreshQuotaLive({});
    } catch (error) {
      sent = Promise.reject(error);
    }
    sent.then(settle, (error: unknown) => {
      console.error(T.refreshRequestFailed, error);
      settle();
    });
  }, []);

  const percent = view?.nearestCeilingPercent ?? null;
  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className="quota-meter"
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-controls={POPOVER_ID}
        data-level={view?.headline?.level ?? "empty"}
        onClick={() => setOpen((current) => !current)}
        {...NO_DRAG}
      >
        <span className="quota-sparkline" aria-hidden="true">
          {(view?.sparkline ?? []).map((bar) => (
            <span
              key={bar.providerId}
              className="quota-spark"
              data-provider={bar.providerId}
              style={{ ...hueStyle(bar.hue), height: `${bar.share * 100}%` }}
            />
          ))}
        </span>
        <span className="quota-meter-percent" aria-hidden="true">
          {percent === null ? T.noFigure : shownPercent(percent)}
        </span>
        <span className="quota-meter-divider" aria-hidden="true" />
        <span className="quota-meter-cost" aria-hidden="true">
          <TodayCost />
        </span>
        <span className="visually-hidden">{T.openPopover}</span>
      </button>
      {open && (
        <QuotaPopover
          view={view}
          triggerRef={triggerRef}
          refreshPending={refresh.pending}
          earliestNext={refresh.earliestNext}
          onRefresh={requestRefresh}
          onClose={close}
          onSelectView={(key) => {
            setOpen(false);
            onSelectView(key);
          }}
        />
      )}
    </>
  );
}

function QuotaPopover({
  view,
  triggerRef,
  refreshPending,
  earliestNext,
  onRefresh,
  onClose,
  onSelectView,
}: {
  view: QuotaView | null;
  triggerRef: RefObject<HTMLElement | null>;
  refreshPending: boolean;
  earliestNext: number;
  onRefresh: () => void;
  onClose: () => void;
  onSelectView: (key: string) => void;
}) {
  const panelRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const second = useClock(1_000);
  const { metadata } = useBuildMetadata();
  const remaining = earliestNext - second;
  const cooling = remaining > 0;
  const refreshLabel = cooling ? T.refreshCooling(ageDuration(remaining)) : T.refresh;

  useEffect(() => {
    panelRef.current?.focus();
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Tab" && panelRef.current !== null) runFocusCycle(panelRef.current, event);
  };

  // The arrow points at the middle of the meter, which moves only when the window is resized.
  const [arrowLeft, setArrowLeft] = useState<number | undefined>(undefined);
  useLayoutEffect(() => {
    const place = () => {
      const rect = triggerRef.current?.getBoundingClientRect();
      setArrowLeft(rect === undefined ? undefined : rect.left + rect.width / 2 - 6);
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [triggerRef]);

  return (
    <>
      <div
        className="quota-backdrop"
        onPointerDown={(event) => {
          if (event.target === event.currentTarget) onClose();
        }}
        {...NO_DRAG}
      />
      <span className="quota-popover-arrow" style={{ left: arrowLeft }} aria-hidden="true" />
      <div
        ref={panelRef}
        id={POPOVER_ID}
        className="quota-popover"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        {...NO_DRAG}
      >
        <header className="quota-popover-header">
          <h2 id={titleId} className="quota-popover-title">
            {T.popoverTitle}
          </h2>
          {view !== null && <span className="quota-pill">{view.coverageLabel}</span>}
          <span className="quota-spacer" />
          <button
            type="button"
            className="quota-refresh"
            disabled={refreshPending || cooling}
            title={refreshLabel}
            aria-label={refreshLabel}
            data-pending={refreshPending ? "true" : "false"}
            onClick={onRefresh}
          >
            <span className="quota-refresh-mark" aria-hidden="true">
              ⟳
            </span>
          </button>
          <span className="quota-age" aria-hidden="true">
            {view === null ? T.refreshShort : view.ageLabel}
          </span>
          <span className="visually-hidden" aria-live="polite">
            {refreshPending ? T.refreshing : (view?.ageLabel ?? "")}
          </span>
        </header>
        <div className="quota-popover-body">
          {view === null ? (
            <p className="quota-empty">{T.noView}</p>
          ) : (
            <>
              <QuotaBand view={view} />
              <div className="quota-cards">
                {view.cards.map((card) => (
                  <PopoverCard key={card.providerId} card={card} />
                ))}
              </div>
            </>
          )}
        </div>
        <footer className="quota-popover-footer">
          <span className="quota-footer-text">
            {metadata !== null && `${versionLabel(metadata)} · `}
            {T.today} <TodayCost />
          </span>
          <span className="quota-spacer" />
          <button type="button" className="quota-link" onClick={() => onSelectView("settings-cli-config")}>
            {T.manageProviders}
          </button>
          <button type="button" className="quota-link" onClick={() => onSelectView(HOME_KEY)}>
            {T.retrospective}
          </button>
        </footer>
      </div>
    </>
  );
}

function QuotaBand({ view }: { view: QuotaView }) {
  const headline = view.headline;
  return (
    <div className="quota-band">
      <section className="quota-band-section quota-headline" data-level={headline?.level ?? "empty"}>
        <h3 className="quota-band-heading">
          <span className="quota-live-dot oxlen-pulse" aria-hidden="true" />
          {T.headlineHeading}
        </h3>
        {headline === null ? (
          <p className="quota-empty">{T.noView}</p>
        ) : (
          <>
            <p className="quota-headline-figure">
              {Math.round(headline.usedPercent)}
              <span className="quota-headline-unit">%</span>
            </p>
            <p className="quota-headline-line">
              {headline.providerName} · {headline.windowLabel}
            </p>
            <p className="quota-headline-line quota-muted">
              {headline.maskedName}
              {headline.resetLabel !== null && T.resetSuffix(headline.resetLabel)}
            </p>
            <QuotaTrack percent={headline.usedPercent} level={headline.level} marks="quarters" />
            {headline.paceEstimate !== null && <p className="quota-pace">{T.paceLine(headline.paceEstimate)}</p>}
          </>
        )}
      </section>
      <section className="quota-band-section quota-resets">
        <h3 className="quota-band-heading">{T.resetsHeading}</h3>
        {view.resets.length === 0 ? (
          <p className="quota-empty">{T.noResets}</p>
        ) : (
          <ul className="quota-reset-list">
            {view.resets.map((row) => (
              <li key={row.key} className="quota-reset-row" data-level={row.level}>
                <span className="quota-reset-countdown">{row.countdown}</span>
                <QuotaTrack percent={row.usedPercent} level={row.level} marks="none" />
                <span className="quota-reset-owner">{row.owner}</span>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}

function PopoverCard({ card }: { card: QuotaCard }) {
  return (
    <article className="quota-card" style={hueStyle(card.hue)} data-provider={card.providerId}>
      <header className="quota-card-header">
        <ProviderTile initial={card.initial} hue={card.hue} />
        <span className="quota-card-name">{card.name}</span>
        <span className="quota-card-summary">{card.summary}</span>
      </header>
      {card.accounts.map((account, index) => {
        const withReset = account.rows.some((row) => row.resetLabel !== null);
        return (
          <div key={index} className="quota-account">
            <div className="quota-account-header">
              <span className="quota-account-name">{account.maskedName}</span>
              {account.ageLabel !== null && <span className="quota-badge">{account.ageLabel}</span>}
              {account.planBadge !== null && <span className="quota-badge quota-plan">{account.planBadge}</span>}
            </div>
            {account.failureDetail !== null && <p className="quota-account-failure">{account.failureDetail}</p>}
            {account.rows.length === 0 ? (
              <p className="quota-muted">{T.noWindowWithData}</p>
            ) : (
              <div className="quota-rows">
                {withReset && (
                  <span className="quota-rows-header" aria-hidden="true">
                    {T.resetColumn}
                  </span>
                )}
                {account.rows.map((row) => (
                  <div key={row.id} className="quota-row" data-level={row.level}>
                    <span className="quota-row-label">{row.label}</span>
                    {row.usedPercent === null && row.providerMessage !== null ? (
                      <span className="quota-row-message">{row.providerMessage}</span>
                    ) : (
                      <>
                        <QuotaTrack percent={row.usedPercent} level={row.level} marks="halves" />
                        <span className="quota-row-percent">{shownPercent(row.usedPercent)}</span>
                        <span
                          className="quota-row-reset"
                          aria-label={row.resetLabel === null ? undefined : T.resetSpoken(row.resetLabel)}
                        >
                          {row.resetLabel ?? ""}
                        </span>
                      </>
                    )}
                  </div>
                ))}
              </div>
            )}
          </div>
        );
      })}
      {card.unavailable.map((entry) => (
        <p key={entry.key} className="quota-unavailable">
          {entry.maskedName !== null && <span className="quota-account-name">{entry.maskedName}</span>} {entry.detail}
        </p>
      ))}
    </article>
  );
}
