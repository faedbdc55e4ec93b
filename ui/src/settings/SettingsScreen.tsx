import { useEffect } from "react";
import { AccountPage } from "../shell/AccountPage";
import { SETTINGS_SECTIONS, storeSection, type SettingsKey } from "./sections";

/**
 * The settings screen: the open section's panel. The account section is the frame's own; the navigation and
 * the other sections' panels are built on top of this screen.
 */
export function SettingsScreen({ activeKey }: { activeKey: SettingsKey; onSelectSection: (key: SettingsKey) => void }) {
  useEffect(() => storeSection(activeKey), [activeKey]);
  const section = SETTINGS_SECTIONS.find((s) => s.viewKey === activeKey);
  return (
    <div className="settings-screen" data-section={activeKey}>
      {activeKey === "settings-account" ? (
        <AccountPage />
      ) : (
        <div className="placeholder-view" role="region" aria-label={section?.label} />
      )}
    </div>
  );
}
