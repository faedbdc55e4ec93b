import { useCallback, useRef, useState, type ReactNode, type RefObject } from "react";
import { Tooltip } from "../controls/Tooltip";
import { focusByRovingKey } from "../controls/roving-index";
import { NO_ACTIVITY, type WorkstationActivity } from "./activity";
import { DraftFrameIcon, HouseIcon, PlusIcon, TerminalFrameIcon } from "./icons";
import { SidebarContextMenu } from "./SidebarContextMenu";
import { shellTexts as T } from "./texts";
import { HOME_KEY, isClosable, viewLabel, type ShellView } from "./views";

export interface ShellSidebarProps {
  views: readonly ShellView[];
  activeKey: string;
  collapsed: boolean;
  activity: ReadonlyMap<string, WorkstationActivity>;
  onSelect: (key: string) => void;
  onNewDraft: () => void;
  /** Asks to close a view; `returnFocus` is the element that had the focus. */
  onRequestClose: (key: string, source: string, returnFocus: HTMLElement | null) => void;
  footer: ReactNode;
}

const SIDEBAR_SOURCE = "workstation-x";
const TOOLTIP_GAP = 18;

/** A name that does not fit its box (in the collapsed sidebar it has no width at all) reveals its tooltip. */
function nameIsCut(trigger: HTMLElement): boolean {
  const name = trigger.querySelector<HTMLElement>(".shell-sidebar-item-name");
  return name === null || name.clientWidth === 0 || name.scrollWidth > name.clientWidth;
}

/** The navigation of the work window: home, the workstation views, and the footer of the active one. */
export function ShellSidebar({
  views,
  activeKey,
  collapsed,
  activity,
  onSelect,
  onNewDraft,
  onRequestClose,
  footer,
}: ShellSidebarProps) {
  const navRef = useRef<HTMLElement>(null);
  const [menu, setMenu] = useState<{ key: string; x: number; y: number; opener: HTMLElement | null } | null>(null);
  const dismissMenu = useCallback(() => setMenu(null), []);

  return (
    <nav
      ref={navRef}
      className="shell-sidebar"
      aria-label={T.sidebarRegion}
      data-collapsed={collapsed ? "true" : "false"}
      onKeyDown={(event) => {
        if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
        const nav = navRef.current;
        if (nav === null || !(document.activeElement instanceof HTMLButtonElement) || !nav.contains(document.activeElement)) return;
        if (document.activeElement.closest("[role=menu]") !== null) return;
        if (focusByRovingKey(nav, event.key)) event.preventDefault();
      }}
    >
      <div id="shell-sidebar-body" className="shell-sidebar-body">
        <ul className="shell-sidebar-list">
          <li>
            <Tooltip description={T.homeLabel} orientation="horizontal" gap={TOOLTIP_GAP} childHoldsFocus shouldReveal={nameIsCut}>
              <button
                type="button"
                className="shell-sidebar-item shell-sidebar-home"
                aria-current={activeKey === HOME_KEY ? "page" : undefined}
                onClick={() => onSelect(HOME_KEY)}
              >
                <span className="shell-sidebar-icon">
                  <HouseIcon />
                </span>
                <span className="shell-sidebar-item-name">{T.homeLabel}</span>
              </button>
            </Tooltip>
          </li>
        </ul>
        <div className="shell-sidebar-section-header">
          <h2 id="shell-sidebar-workstations" className="shell-sidebar-heading label">
            {T.sidebarHeading}
          </h2>
          <Tooltip description={T.createWorkstation} orientation="horizontal" gap={TOOLTIP_GAP} childHoldsFocus>
            <button type="button" className="shell-sidebar-create" aria-label={T.createWorkstation} onClick={onNewDraft}>
              <PlusIcon />
            </button>
          </Tooltip>
        </div>
        <ul className="shell-sidebar-list" aria-labelledby="shell-sidebar-workstations">
          {views.map((view) => (
            <SidebarRow
              key={view.viewKey}
              view={view}
              active={view.viewKey === activeKey}
              collapsed={collapsed}
              activity={view.workstation === null ? NO_ACTIVITY : (activity.get(view.workstation.id) ?? NO_ACTIVITY)}
              onSelect={onSelect}
              onRequestClose={onRequestClose}
              onContextMenu={(x, y, opener) => setMenu({ key: view.viewKey, x, y, opener })}
            />
          ))}
        </ul>
      </div>
      {!collapsed && <div className="shell-sidebar-footer">{footer}</div>}
      {menu !== null && (
        <SidebarContextMenu
          x={menu.x}
          y={menu.y}
          onDismiss={dismissMenu}
          onCloseView={() => onRequestClose(menu.key, SIDEBAR_SOURCE, menu.opener)}
        />
      )}
    </nav>
  );
}

function SidebarRow({
  view,
  active,
  collapsed,
  activity,
  onSelect,
  onRequestClose,
  onContextMenu,
}: {
  view: ShellView;
  active: boolean;
  collapsed: boolean;
  activity: WorkstationActivity;
  onSelect: (key: string) => void;
  onRequestClose: ShellSidebarProps["onRequestClose"];
  onContextMenu: (x: number, y: number, opener: HTMLElement | null) => void;
}) {
  const buttonRef: RefObject<HTMLButtonElement | null> = useRef(null);
  const draft = view.workstation === null;
  const name = viewLabel(view);
  const closable = isClosable(view);
  const playing = activity.pulse === "playing";
  const Icon = draft ? DraftFrameIcon : TerminalFrameIcon;

  return (
    <li
      className="shell-sidebar-row"
      onContextMenu={(event) => {
        if (!closable) return;
        event.preventDefault();
        onContextMenu(event.clientX, event.clientY, buttonRef.current);
      }}
    >
      <Tooltip description={name} orientation="horizontal" gap={TOOLTIP_GAP} childHoldsFocus shouldReveal={nameIsCut}>
        <button
          ref={buttonRef}
          type="button"
          className="shell-sidebar-item"
          data-view-key={view.viewKey}
          aria-current={active ? "page" : undefined}
          aria-busy={playing ? true : undefined}
          onClick={() => onSelect(view.viewKey)}
        >
          <span className="shell-sidebar-icon" data-breathing={playing ? "true" : "false"}>
            <Icon />
            <span className={`shell-sidebar-pulse shell-sidebar-pulse-${activity.pulse}${playing ? " oxlen-pulse" : ""}`}>
              <span className="visually-hidden">{T.pulse[activity.pulse]}</span>
            </span>
            {draft && <span className="shell-sidebar-draft-mark" aria-hidden="true" />}
          </span>
          <span className="shell-sidebar-item-name">{name}</span>
          {draft && <span className="shell-sidebar-badge badge">{T.draftBadge}</span>}
          {activity.panelCount > 0 && (
            <span
              className="shell-sidebar-count"
              data-active={active ? "true" : "false"}
              data-pulse={activity.pulse}
              aria-label={T.activePanels(activity.panelCount)}
            >
              {activity.panelCount}
            </span>
          )}
        </button>
      </Tooltip>
      {closable && !collapsed && (
        <button
          type="button"
          className="shell-sidebar-close"
          aria-label={draft ? T.closeDraft : T.closeWorkstation(name)}
          onClick={(event) => onRequestClose(view.viewKey, SIDEBAR_SOURCE, event.currentTarget)}
        >
          ×
        </button>
      )}
    </li>
  );
}
