import { readSession, writeSession } from "../storage/web-storage";

/** The settings sections, in order. The account section is left out of the title bar's settings menu. */
export const SETTINGS_SECTIONS = [
  { viewKey: "settings-account", label: "Sua conta" },
  { viewKey: "settings-model-leaderboard", label: "Model leaderboard" },
  { viewKey: "settings-cli-config", label: "CLI config" },
  { viewKey: "settings-skills", label: "Skills" },
  { viewKey: "settings-mcps", label: "MCPs" },
  { viewKey: "settings-media", label: "Mídia" },
  { viewKey: "settings-voice", label: "Voice" },
  { viewKey: "settings-appearance", label: "Aparência" },
] as const;

export type SettingsKey = (typeof SETTINGS_SECTIONS)[number]["viewKey"];

export const SETTINGS_SECTION_STORAGE_KEY = "travik.settings.section";

export function isSettingsKey(key: string): key is SettingsKey {
  return SETTINGS_SECTIONS.some((section) => section.viewKey === key);
}

export function settingsLabel(key: string): string | undefined {
  return SETTINGS_SECTIONS.find((section) => section.viewKey === key)?.label;
}

/** The last settings section opened in this browser session, when it is one. */
export function readStoredSection(): SettingsKey | null {
  const stored = readSession(SETTINGS_SECTION_STORAGE_KEY);
  return stored !== null && isSettingsKey(stored) ? stored : null;
}

export function storeSection(key: SettingsKey): void {
  writeSession(SETTINGS_SECTION_STORAGE_KEY, key);
}
