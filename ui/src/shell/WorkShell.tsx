import { useSuspenseQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useBuildMetadata } from "../app/build-metadata";
import { travik } from "../bridge/access";
import { failureDisplayText } from "../bridge/errors";
import { ConductorRail } from "../conductor/ConductorRail";
import { HomeView } from "../home/HomeView";
import { OfficeView } from "../office/OfficeView";
import { isSettingsKey } from "../settings/sections";
import { SettingsScreen } from "../settings/SettingsScreen";
import { useLatest } from "../state/latest";
import { UpdateNotice } from "../update/UpdateNotice";
import { WorkstationView } from "../workstation/WorkstationView";
import { useAccountName, signOut } from "./account";
import { workstationActivity } from "./activity";
import { ShellSidebar } from "./ShellSidebar";
import { ShellTitleBar } from "./ShellTitleBar";
import {
  insideTerminalViewport,
  isApplePlatform,
  isSidebarShortcut,
  readSidebarCollapsed,
  sidebarShortcut,
  writeSidebarCollapsed,
} from "./sidebar-state";
import { SidebarCostCard } from "./SidebarCostCard";
import { closeTexts, shellTexts as T } from "./texts";
import { useTerminalTracker } from "./useTerminalTracker";
import {
  activeWorkspace,
  completeDraft,
  DRAFT_PREFIX,
  effectiveActiveKey,
  footerWorkstation,
  HOME_KEY,
  initialViews,
  isDraftKey,
  OFFICE_PREFIX,
  officeKey,
  readWorkstationRecord,
  removeView,
  removeWorkstationViews,
  upsertWorkstation,
  viewLabel,
  workstationOf,
  type ShellView,
} from "./views";
import { WorkstationCloseDialog, type CloseConfirmation, type CloseKind } from "./WorkstationCloseDialog";
import "./shell.css";

const workstationsKey = ["workstations", "list"] as const;

/**
 * The work window: title bar, sidebar and the content area with home, settings, the office and one view per
 * workstation. Hidden views stay mounted, so a workstation's terminals survive switching views.
 */
export function WorkShell() {
  const { data: listed } = useSuspenseQuery({
    queryKey: workstationsKey,
    queryFn: () => travik().listWorkstations(),
    staleTime: Infinity,
  });
  const [views, setViews] = useState<ShellView[]>(() => initialViews(listed));
  const [activeKey, setActiveKey] = useState(HOME_KEY);
  const draftCounter = useRef(0);
  const accountName = useAccountName();
  const { metadata } = useBuildMetadata();
  const { terminals, signsOfLife, stalledPanels } = useTerminalTracker();
  const apple = useMemo(() => isApplePlatform(navigator.userAgent), []);
  const shortcut = sidebarShortcut(apple);
  const [collapsed, setCollapsed] = useState(readSidebarCollapsed);

  const toggleSidebar = useCallback(() => {
    setCollapsed((current) => {
      writeSidebarCollapsed(!current);
      return !current;
    });
  }, []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isSidebarShortcut(event, apple)) return;
      if (!apple && insideTerminalViewport(document.activeElement)) return;
      event.preventDefault();
      event.stopPropagation();
      toggleSidebar();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [apple, toggleSidebar]);

  useEffect(
    () =>
      travik().onWorkstationStatus((payload) => {
        const record = workstationOf(payload);
        if (record === null) return;
        setViews((current) => upsertWorkstation(current, record));
        if (record.status === "closed") setActiveKey((current) => (current === record.id ? HOME_KEY : current));
      }),
    [],
  );

  const newDraft = useCallback(() => {
    draftCounter.current += 1;
    const key = `${DRAFT_PREFIX}${draftCounter.current}`;
    setViews((current) => [...current, { viewKey: key, workstation: null }]);
    setActiveKey(key);
  }, []);

  const dismissDraft = useCallback((key: string) => {
    setViews((current) => removeView(current, key));
    setActiveKey((current) => (current === key ? HOME_KEY : current));
  }, []);

  // The close-workstation confirmation.
  const [closing, setClosing] = useState<CloseConfirmation | null>(null);
  const closeReturnFocus = useRef<HTMLElement | null>(null);
  const viewsRef = useLatest(views);

  const requestClose = useCallback(
    (key: string, source: string, returnFocus: HTMLElement | null = null) => {
      const view = viewsRef.current.find((v) => v.viewKey === key);
      if (view === undefined) return;
      if (view.workstation === null) {
        dismissDraft(key);
        return;
      }
      closeReturnFocus.current =
        returnFocus ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null);
      setClosing({
        viewKey: key,
        source,
        name: view.workstation.name,
        plainFolder: view.workstation.workspaceMode === "plain-folder",
        open: true,
        inFlight: false,
        error: null,
      });
    },
    [dismissDraft, viewsRef],
  );

  const closingRef = useLatest(closing);

  const chooseClose = useCallback(
    (kind: CloseKind) => {
      const state = closingRef.current;
      if (state === null || state.inFlight) return;
      const workstation = viewsRef.current.find((v) => v.viewKey === state.viewKey)?.workstation ?? null;
      if (workstation === null) {
        setClosing(null);
        return;
      }
      setClosing({ ...state, inFlight: true, error: null });
      travik()
        .closeWorkstationSession({ kind, workstationId: workstation.id, source: state.source })
        .then(
          (answer) => {
            const record = readWorkstationRecord(answer);
            setViews((current) =>
              record === null ? removeWorkstationViews(current, workstation.id) : upsertWorkstation(current, record),
            );
            setActiveKey((current) => (current === state.viewKey ? HOME_KEY : current));
            setClosing(null);
          },
          (error: unknown) => {
            const detail = failureDisplayText(error, closeTexts.failureFallback);
            setClosing((current) =>
              current === null ? null : { ...current, inFlight: false, error: closeTexts.failure(detail) },
            );
          },
        );
    },
    [viewsRef, closingRef],
  );

  const cancelClose = useCallback(() => {
    setClosing((current) => (current === null || current.inFlight ? current : null));
  }, []);

  // The dialog closes on its own when its workstation disappears; an error still shown then floats.
  const closingViewGone =
    closing !== null && closing.open && !closing.inFlight && !views.some((v) => v.viewKey === closing.viewKey && v.workstation !== null);
  if (closingViewGone) setClosing(closing.error === null ? null : { ...closing, open: false });

  const effectiveKey = effectiveActiveKey(activeKey, views);
  const workspace = activeWorkspace(effectiveKey, views);
  const footerWs = footerWorkstation(effectiveKey, views);
  const activity = useMemo(() => workstationActivity(terminals), [terminals]);
  const totalPanels = useMemo(
    () => Array.from(activity.values()).reduce((sum, a) => sum + a.panelCount, 0),
    [activity],
  );
  const officeWorkstation = effectiveKey.startsWith(OFFICE_PREFIX) ? footerWs : null;

  const footer = (
    <>
      {footerWs !== null && (
        <>
          <ConductorRail
            workstationId={footerWs.id}
            terminals={terminals.filter((t) => t.workstationId === footerWs.id)}
            signsOfLife={signsOfLife}
            stalledPanels={stalledPanels.get(footerWs.id) ?? []}
          />
          <button
            type="button"
            className="shell-office-button button button-secondary button-small"
            aria-current={effectiveKey === officeKey(footerWs.id) ? "page" : undefined}
            aria-describedby="shell-office-description"
            onClick={() => setActiveKey(officeKey(footerWs.id))}
          >
            {T.officeButton}
          </button>
          <span id="shell-office-description" className="visually-hidden">
            {T.officeDescription}
          </span>
        </>
      )}
      <SidebarCostCard activePanels={totalPanels} />
    </>
  );

  return (
    <div className="shell" data-sidebar-collapsed={collapsed ? "true" : "false"}>
      <ShellTitleBar
        accountName={accountName}
        metadata={metadata}
        workspace={workspace}
        activeKey={effectiveKey}
        collapsed={collapsed}
        shortcut={shortcut}
        windowControls={apple ? "left" : "right"}
        onToggleSidebar={toggleSidebar}
        onSelectView={setActiveKey}
        onSignOut={signOut}
      />
      <UpdateNotice />
      <div className="shell-body">
        <ShellSidebar
          views={views}
          activeKey={effectiveKey}
          collapsed={collapsed}
          activity={activity}
          onSelect={setActiveKey}
          onNewDraft={newDraft}
          onRequestClose={requestClose}
          footer={footer}
        />
        <main className="shell-content">
          <ViewSection label={T.homeLabel} active={effectiveKey === HOME_KEY}>
            <HomeView
              onNewDraft={newDraft}
              onOpenCliSettings={() => setActiveKey("settings-cli-config")}
              onRestored={(record) => {
                setViews((current) => upsertWorkstation(current, record));
                setActiveKey(record.id);
              }}
            />
          </ViewSection>
          {isSettingsKey(effectiveKey) && (
            <ViewSection label={T.settingsLabel} active>
              <SettingsScreen activeViewKey={effectiveKey} onSelectSection={setActiveKey} />
            </ViewSection>
          )}
          {officeWorkstation !== null && (
            <ViewSection label={T.officeLabel} active>
              <OfficeView workstationId={officeWorkstation.id} workstationName={officeWorkstation.name} terminals={terminals} />
            </ViewSection>
          )}
          {views.map((view) => (
            <ViewSection key={view.viewKey} label={viewLabel(view)} active={effectiveKey === view.viewKey}>
              <WorkstationView
                workstation={view.workstation}
                active={effectiveKey === view.viewKey}
                onCreated={(record) => setViews((current) => completeDraft(current, view.viewKey, record))}
                onCloseRequested={(source) => requestClose(view.viewKey, source)}
                onDraftDismissed={() => {
                  if (isDraftKey(view.viewKey)) dismissDraft(view.viewKey);
                }}
              />
            </ViewSection>
          ))}
        </main>
      </div>
      {closing !== null && (
        <WorkstationCloseDialog
          state={closing}
          returnFocusRef={closeReturnFocus}
          onChoose={chooseClose}
          onCancel={cancelClose}
          onDismissError={() =>
            setClosing((current) => (current === null ? null : current.open ? { ...current, error: null } : null))
          }
        />
      )}
    </div>
  );
}

function ViewSection({ label, active, children }: { label: string; active: boolean; children: ReactNode }) {
  return (
    <section
      className={active ? "shell-view shell-view-active" : "shell-view"}
      aria-label={label}
      aria-hidden={active ? undefined : true}
      hidden={!active}
    >
      {children}
    </section>
  );
}
