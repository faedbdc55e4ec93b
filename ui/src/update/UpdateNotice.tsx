import { Suspense, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { FailureBoundary } from "../app/FailureBoundary";
import { travik } from "../bridge/access";
import { runFocusCycle } from "../controls/focus-cycle";
import { ModalDialog } from "../controls/ModalDialog";
import { readLocal, writeLocal } from "../storage/web-storage";
import {
  ANNOUNCED_VERSION_KEY,
  announceCandidate,
  announcedFlag,
  bellEntries,
  DISMISSED_VERSION_KEY,
  noticeShown,
  releaseNotesView,
  storedVersion,
  type DownloadAnswer,
  type ReleaseNotes,
  type UpdateStatus,
} from "./model";
import { useUpdateState } from "./state";
import { updateTexts as T } from "./texts";
import "./update.css";

/** A status read that failed after the query cache's retries shows nothing; no message either. */
function Guarded({ children, fallback = null }: { children: ReactNode; fallback?: ReactNode }) {
  return (
    <FailureBoundary fallback={() => fallback}>
      <Suspense fallback={fallback}>{children}</Suspense>
    </FailureBoundary>
  );
}

/** The update notice between the title bar and the body of the work window: the band, or the gate. */
export function UpdateNotice() {
  return (
    <Guarded>
      <NoticeArea />
    </Guarded>
  );
}

function NoticeArea() {
  const { status, checking, check, lastDownload, download } = useUpdateState();
  const [dismissed, setDismissed] = useState(() => storedVersion(readLocal(DISMISSED_VERSION_KEY)));
  const [notesOpen, setNotesOpen] = useState(false);
  useAnnounceOnce(status, dismissed);

  const shown = noticeShown(status, dismissed);
  if (status === null || shown.kind === "none") return null;
  if (shown.kind === "gate") {
    return <UpdateGate status={status} checking={checking} onCheck={check} onDownload={download} lastDownload={lastDownload} />;
  }
  const dismiss = () => {
    if (status.availableVersion === null) return;
    writeLocal(DISMISSED_VERSION_KEY, status.availableVersion);
    setDismissed(status.availableVersion);
  };
  return (
    <>
      <div className="update-band" role="status" aria-label={T.bandLabel} data-tone={shown.notice.tone}>
        <span className="update-band-mark" aria-hidden="true">
          {T.bandMark}
        </span>
        <span className="update-band-text">
          <strong className="update-band-headline">{shown.notice.headline}</strong>
          <span className="update-band-detail">{shown.notice.detail}</span>
        </span>
        <span className="update-band-actions">
          <button
            type="button"
            className="button button-ghost button-small"
            onClick={() => {
              if (status.releaseNotes !== null) setNotesOpen(true);
            }}
          >
            {T.showNotes}
          </button>
          <button type="button" className="button button-primary button-small" onClick={download}>
            {T.download}
          </button>
          {status.state === "update-available" && (
            <button type="button" className="button button-secondary button-small" onClick={dismiss}>
              {T.later}
            </button>
          )}
        </span>
      </div>
      {notesOpen && status.releaseNotes !== null && (
        <ModalDialog titleId="app-update-notes-title" title={T.notesDialogTitle} onClose={() => setNotesOpen(false)}>
          <ReleaseNotesBody notes={status.releaseNotes} />
        </ModalDialog>
      )}
    </>
  );
}

/** Asks the core, once per version, to announce a new version outside the window. */
function useAnnounceOnce(status: UpdateStatus | null, dismissed: string | null): void {
  const [announcedAtMount] = useState(() => storedVersion(readLocal(ANNOUNCED_VERSION_KEY)));
  const announced = useRef(announcedAtMount);
  const asking = useRef<string | null>(null);
  useEffect(() => {
    if (status === null) return;
    const candidate = announceCandidate(status, announced.current, dismissed);
    if (candidate === null || candidate === asking.current) return;
    asking.current = candidate;
    const forget = () => {
      if (asking.current === candidate) asking.current = null;
    };
    travik()
      .announceAppUpdate({ version: candidate })
      .then((answer) => {
        if (!announcedFlag(answer)) return forget();
        writeLocal(ANNOUNCED_VERSION_KEY, candidate);
        announced.current = candidate;
      }, forget);
  }, [status, dismissed]);
}

function ReleaseNotesBody({ notes }: { notes: ReleaseNotes }) {
  const view = releaseNotesView(notes);
  if (view === null) return null;
  return (
    <section className="update-notes">
      <h3 className="update-notes-title">{view.title}</h3>
      {view.publishedLabel !== null && <p className="update-notes-date">{view.publishedLabel}</p>}
      {view.highlights.length === 0 ? (
        <p className="update-notes-missing">{T.notesMissing}</p>
      ) : (
        <ul className="update-notes-list">
          {view.highlights.map((highlight, index) => (
            <li key={index}>{highlight}</li>
          ))}
        </ul>
      )}
    </section>
  );
}

/**
 * The gate of an update required at once: a modal panel over the whole window that only a new status without
 * that enforcement lifts. No close button; Escape and a press beside the panel do nothing.
 */
function UpdateGate({
  status,
  checking,
  onCheck,
  onDownload,
  lastDownload,
}: {
  status: UpdateStatus;
  checking: boolean;
  onCheck: () => void;
  onDownload: () => void;
  lastDownload: DownloadAnswer | null;
}) {
  const panelRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    panelRef.current?.focus();
  }, []);
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
    } else if (event.key === "Tab" && panelRef.current !== null) {
      runFocusCycle(panelRef.current, event);
    }
  };
  return (
    <div className="update-gate-backdrop">
      <div
        ref={panelRef}
        className="update-gate"
        role="dialog"
        aria-modal="true"
        aria-labelledby="app-update-gate-title"
        tabIndex={-1}
        onKeyDown={onKeyDown}
        data-travik-drag-region="false"
      >
        <h2 id="app-update-gate-title" className="update-gate-title">
          {T.gateTitle}
        </h2>
        <p>{T.gateReason(status.availableVersion ?? "", status.installedVersion)}</p>
        {status.downloadUrl === null && <p className="update-gate-missing">{T.gateNoAddress}</p>}
        <p className="update-gate-status" role="status">
          {status.failureReason ?? ""}
        </p>
        <div className="update-gate-actions">
          {status.downloadUrl !== null && (
            <button type="button" className="button button-primary" onClick={onDownload}>
              {T.download}
            </button>
          )}
          <button type="button" className="button button-secondary" disabled={checking} onClick={onCheck}>
            {checking ? T.checking : T.checkAgain}
          </button>
        </div>
        {lastDownload !== null && !lastDownload.browserOpened && (
          <code className="update-gate-url">{lastDownload.downloadUrl}</code>
        )}
        {status.releaseNotes !== null && <ReleaseNotesBody notes={status.releaseNotes} />}
      </div>
    </div>
  );
}

const BellIcon = () => (
  <svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.4"
    strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
    <path d="M4 11.5V7a4 4 0 0 1 8 0v4.5l1 1H3l1-1Z" />
    <path d="M6.7 14a1.5 1.5 0 0 0 2.6 0" />
  </svg>
);

const BELL_PANEL_ID = "shell-titlebar-notifications";

/** The title bar's notifications bell and its panel, listing what the update status has to say. */
export function NotificationsBell() {
  const [open, setOpen] = useState(false);
  const bellRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      setOpen(false);
      bellRef.current?.focus();
    };
    const onPointer = (event: PointerEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (bellRef.current?.contains(target) || panelRef.current?.contains(target)) return;
      setOpen(false);
    };
    window.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPointer, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer, true);
    };
  }, [open]);

  const empty = <p className="bell-empty">{T.noNotifications}</p>;
  return (
    <span className="bell">
      <button
        ref={bellRef}
        type="button"
        className="shell-titlebar-button"
        aria-label={T.bell}
        aria-expanded={open}
        aria-controls={BELL_PANEL_ID}
        onClick={() => setOpen((current) => !current)}
      >
        <BellIcon />
      </button>
      {open && (
        <div ref={panelRef} id={BELL_PANEL_ID} className="bell-panel" role="status" data-travik-drag-region="false">
          <Guarded fallback={empty}>
            <BellEntries empty={empty} />
          </Guarded>
        </div>
      )}
    </span>
  );
}

function BellEntries({ empty }: { empty: ReactNode }) {
  const { status } = useUpdateState();
  const entries = bellEntries(status);
  if (entries.length === 0) return <>{empty}</>;
  return (
    <ul className="bell-list">
      {entries.map((entry) => (
        <li key={entry.tone} className="bell-entry" data-tone={entry.tone}>
          <strong>{entry.title}</strong>
          <span>{entry.body}</span>
        </li>
      ))}
    </ul>
  );
}
