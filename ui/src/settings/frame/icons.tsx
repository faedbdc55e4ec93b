import type { ReactNode } from "react";
import type { SettingsKey } from "../sections";

/** The 16-unit stroked icons of the settings sections. Decorative: each button carries the section's name. */
function Icon({ children }: { children: ReactNode }) {
  return (
    <svg
      className="settings-nav-icon"
      width="16"
      height="16"
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.4"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

const ICONS: Record<SettingsKey, ReactNode> = {
  "settings-account": (
    <Icon>
      <circle cx="8" cy="5.5" r="2.6" />
      <path d="M2.8 13.6c.6-2.6 2.7-4 5.2-4s4.6 1.4 5.2 4" />
    </Icon>
  ),
  "settings-model-leaderboard": (
    <Icon>
      <path d="M3.5 13V8.5" />
      <path d="M8 13V3" />
      <path d="M12.5 13V6" />
    </Icon>
  ),
  "settings-cli-config": (
    <Icon>
      <rect x="2" y="3" width="12" height="10" rx="1.6" />
      <path d="m4.8 6.6 1.8 1.6-1.8 1.6" />
      <path d="M8.2 10h3" />
    </Icon>
  ),
  "settings-skills": (
    <Icon>
      <path d="M8 4.2C6.6 3.2 4.6 2.9 2.5 3.2v9c2.1-.3 4.1 0 5.5 1 1.4-1 3.4-1.3 5.5-1v-9c-2.1-.3-4.1 0-5.5 1Z" />
      <path d="M8 4.2v9" />
    </Icon>
  ),
  "settings-mcps": (
    <Icon>
      <circle cx="6.5" cy="8.5" r="2.4" />
      <circle cx="12.2" cy="4" r="1.5" />
      <circle cx="12.2" cy="12.6" r="1.5" />
      <path d="m8.4 7 2.6-2" />
      <path d="m8.4 10 2.6 1.8" />
    </Icon>
  ),
  "settings-media": (
    <Icon>
      <rect x="2" y="3" width="12" height="10" rx="1.4" />
      <circle cx="10.6" cy="6" r="1.2" />
      <path d="m2.6 12 3.6-3.8 2.6 2.6 1.6-1.4 3 2.6" />
    </Icon>
  ),
  "settings-voice": (
    <Icon>
      <rect x="6" y="2" width="4" height="7.5" rx="2" />
      <path d="M3.8 7.6a4.2 4.2 0 0 0 8.4 0" />
      <path d="M8 11.8V14" />
    </Icon>
  ),
  "settings-appearance": (
    <Icon>
      <circle cx="8" cy="8" r="5.6" />
      <path d="M8 2.4a5.6 5.6 0 0 1 0 11.2Z" fill="currentColor" />
    </Icon>
  ),
};

export function SectionIcon({ viewKey }: { viewKey: SettingsKey }) {
  return ICONS[viewKey];
}
