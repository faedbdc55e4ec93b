import { useLayoutEffect, useRef, type ReactNode } from "react";
import { focusByRovingKey } from "../controls/roving-index";
import { AccountPage } from "../shell/AccountPage";
import { AppearancePage } from "./appearance/AppearancePage";
import { CliConfigPage } from "./cli-config/CliConfigPage";
import { SectionIcon } from "./frame/icons";
import { frameTexts as T } from "./frame/texts";
import { ModelLeaderboardPage } from "./leaderboard/ModelLeaderboardPage";
import { McpSettingsPage } from "./mcps/McpSettingsPage";
import { MediaSettingsPage } from "./media/MediaSettingsPage";
import { SETTINGS_SECTIONS, storeSection, type SettingsKey } from "./sections";
import { SkillsSettingsPage } from "./skills/SkillsSettingsPage";
import { VoiceSettingsPage } from "./voice/VoiceSettingsPage";
import "./frame/settings.css";

const NAV_BUTTONS = "button.settings-nav-button";

function panelOf(key: SettingsKey): ReactNode {
  switch (key) {
    case "settings-account":
      // The account page is the frame's own; it gets the padding every other page has.
      return (
        <div className="settings-page">
          <AccountPage />
        </div>
      );
    case "settings-model-leaderboard":
      return <ModelLeaderboardPage />;
    case "settings-cli-config":
      return <CliConfigPage />;
    case "settings-skills":
      return <SkillsSettingsPage />;
    case "settings-mcps":
      return <McpSettingsPage />;
    case "settings-media":
      return <MediaSettingsPage />;
    case "settings-appearance":
      return <AppearancePage />;
    case "settings-voice":
      return <VoiceSettingsPage />;
  }
}

/**
 * The settings frame: the list of sections and the open section's panel. The open section is remembered for
 * the browser session, and the panel starts at its top whenever another section opens.
 */
export function SettingsScreen({
  activeViewKey,
  onSelectSection,
}: {
  activeViewKey: string;
  onSelectSection: (viewKey: SettingsKey) => void;
}) {
  const open = SETTINGS_SECTIONS.find((section) => section.viewKey === activeViewKey) ?? SETTINGS_SECTIONS[0];
  const panelRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    storeSection(open.viewKey);
    panelRef.current?.scrollTo({ top: 0 });
  }, [open.viewKey]);

  return (
    <div className="settings-screen" data-section={open.viewKey}>
      <nav
        className="settings-nav"
        aria-labelledby="settings-screen-nav-title"
        onKeyDown={(event) => {
          if (focusByRovingKey(event.currentTarget, event.key, NAV_BUTTONS)) event.preventDefault();
        }}
      >
        <h2 id="settings-screen-nav-title" className="settings-nav-title">
          {T.navTitle}
        </h2>
        <ul className="settings-nav-list">
          {SETTINGS_SECTIONS.map((section) => (
            <li key={section.viewKey}>
              <button
                type="button"
                className="settings-nav-button"
                data-view-key={section.viewKey}
                aria-current={section.viewKey === open.viewKey ? "page" : undefined}
                onClick={() => onSelectSection(section.viewKey)}
              >
                <SectionIcon viewKey={section.viewKey} />
                <span className="settings-nav-label">{section.label}</span>
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <div ref={panelRef} className="settings-panel" data-settings-panel="true">
        {panelOf(open.viewKey)}
      </div>
    </div>
  );
}
