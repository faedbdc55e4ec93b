import { BrandLockup } from "../app/BrandLockup";
import { buildBadge, type BuildMetadata } from "../app/build-metadata";
import { WorkstationProfileSelector } from "../profiles/WorkstationProfileSelector";
import { QuotaMeter } from "../quota/QuotaMeter";
import { NotificationsBell } from "../update/UpdateNotice";
import { avatarLetter } from "./account";
import { PanelArrowIcon } from "./icons";
import { SettingsMenu } from "./SettingsMenu";
import type { SidebarShortcut } from "./sidebar-state";
import { shellTexts as T } from "./texts";
import type { WorkstationRecord } from "./views";

export interface ShellTitleBarProps {
  accountName: string | null;
  metadata: BuildMetadata | null;
  workspace: WorkstationRecord | null;
  activeKey: string;
  collapsed: boolean;
  shortcut: SidebarShortcut;
  windowControls: "left" | "right";
  onToggleSidebar: () => void;
  onSelectView: (key: string) => void;
  onSignOut: () => void;
}

const NO_DRAG = { "data-travik-drag-region": "false" } as const;

/** The window's title bar: brand, sidebar toggle, the active workspace, and the actions. Drags the window. */
export function ShellTitleBar({
  accountName,
  metadata,
  workspace,
  activeKey,
  collapsed,
  shortcut,
  windowControls,
  onToggleSidebar,
  onSelectView,
  onSignOut,
}: ShellTitleBarProps) {
  const badge = metadata === null ? null : buildBadge(metadata.environment);
  const toggleLabel = collapsed ? T.expandSidebar(shortcut.shown) : T.collapseSidebar(shortcut.shown);
  return (
    <header
      className="shell-titlebar"
      aria-label={T.titleBar}
      data-window-controls={windowControls}
      data-travik-drag-region="deep"
    >
      <span className="shell-titlebar-brand" {...NO_DRAG}>
        <BrandLockup />
      </span>
      <button
        type="button"
        className="shell-titlebar-button shell-collapse-button"
        aria-label={toggleLabel}
        aria-expanded={!collapsed}
        aria-controls="shell-sidebar-body"
        aria-keyshortcuts={shortcut.announced}
        onClick={onToggleSidebar}
      >
        <PanelArrowIcon style={collapsed ? { transform: "scaleX(-1)" } : undefined} />
      </button>
      <div className="shell-titlebar-center">
        {workspace !== null && (
          <div className="shell-workspace-pill" role="group" aria-label={T.workspacePill} {...NO_DRAG}>
            <span className="shell-workspace-name">{workspace.name}</span>
            <span className="shell-workspace-separator" aria-hidden="true" />
            <span className="shell-workspace-path">
              {/* The box runs right to left so that the start of a long path is what gets cut; the path itself
                  is an isolated left-to-right run, so its leading "/" stays in front. */}
              <bdi dir="ltr">{workspace.folderPath}</bdi>
            </span>
          </div>
        )}
      </div>
      <div className="shell-titlebar-actions">
        {badge !== null && metadata !== null && (
          <span
            className="shell-build-badge"
            data-environment={metadata.environment}
            title={T.buildTestTitle(metadata.environment)}
            {...NO_DRAG}
          >
            {badge}
          </span>
        )}
        {workspace !== null && (
          <span className="shell-titlebar-slot" {...NO_DRAG}>
            <WorkstationProfileSelector
              workstationId={workspace.id}
              onOpenModelLeaderboard={() => onSelectView("settings-model-leaderboard")}
            />
          </span>
        )}
        <span className="shell-titlebar-slot" {...NO_DRAG}>
          <QuotaMeter onSelectView={onSelectView} />
        </span>
        <span className="shell-titlebar-slot" {...NO_DRAG}>
          <NotificationsBell />
        </span>
        <SettingsMenu activeKey={activeKey} onOpenSection={onSelectView} onSignOut={onSignOut} />
        <button
          type="button"
          className="shell-avatar"
          aria-label={T.avatar}
          aria-current={activeKey === "settings-account" ? "page" : undefined}
          onClick={() => onSelectView("settings-account")}
        >
          {avatarLetter(accountName)}
        </button>
      </div>
    </header>
  );
}
