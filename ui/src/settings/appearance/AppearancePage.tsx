import { useRef } from "react";
import { travik } from "../../bridge/access";
import { useBooleanSetting, useOfficeAnimation, useTheme, type ThemePreference } from "../../theme/theme";
import { ErrorLine, SettingsPage, SettingsSection, StatusText, SwitchField } from "../frame/blocks";
import { appearanceTexts as T } from "./texts";
import { resolvedLabel, THEME_OPTIONS, themeOptionForKey } from "./theme-options";

/** "Aparência": the colour theme, the office animation and the menu-bar usage item. */
export function AppearancePage() {
  return (
    <SettingsPage titleId="appearance-page-title" title={T.title}>
      <ThemeSection />
      <OfficeAnimationSection />
      <UsageSection />
    </SettingsPage>
  );
}

function ThemeSection() {
  const { preference, resolvedTheme, setPreference } = useTheme();
  const optionRefs = useRef(new Map<ThemePreference, HTMLButtonElement>());
  return (
    <SettingsSection titleId="appearance-theme-title" title={T.themeTitle} help={T.themeHelp}>
      <div>
        <span id="theme-picker-label" className="segmented-label">
          {T.themePickerLabel}
        </span>
        <div className="segmented" role="radiogroup" aria-labelledby="theme-picker-label">
          {THEME_OPTIONS.map((option) => {
            const selected = option.value === preference;
            const resolved = option.value === "system" && selected ? resolvedLabel(resolvedTheme) : null;
            return (
              <button
                key={option.value}
                ref={(element) => {
                  if (element === null) optionRefs.current.delete(option.value);
                  else optionRefs.current.set(option.value, element);
                }}
                type="button"
                role="radio"
                className="segmented-option"
                aria-checked={selected}
                aria-label={resolved === null ? option.label : T.systemNow(resolved)}
                data-selected={selected ? "true" : "false"}
                data-theme-option={option.value}
                tabIndex={selected ? 0 : -1}
                onClick={() => setPreference(option.value)}
                onKeyDown={(event) => {
                  const next = themeOptionForKey(option.value, event.key);
                  if (next === null) return;
                  event.preventDefault();
                  setPreference(next);
                  optionRefs.current.get(next)?.focus();
                }}
              >
                <span>{option.label}</span>
                {resolved !== null && <span className="segmented-secondary">{resolved}</span>}
              </button>
            );
          })}
        </div>
      </div>
    </SettingsSection>
  );
}

function OfficeAnimationSection() {
  const { isEnabled, prefersReducedMotion, setEnabled } = useOfficeAnimation();
  return (
    <SettingsSection
      titleId="appearance-office-animation-title"
      title={T.officeTitle}
      help={T.officeHelp}
      helpId="appearance-office-animation-help"
    >
      <SwitchField
        id="appearance-office-animation-switch"
        label={T.officeSwitch}
        checked={isEnabled}
        describedBy={
          prefersReducedMotion
            ? "appearance-office-animation-help appearance-office-animation-system-note"
            : "appearance-office-animation-help"
        }
        onChange={setEnabled}
      />
      {prefersReducedMotion && <StatusText id="appearance-office-animation-system-note">{T.officeReducedMotion}</StatusText>}
    </SettingsSection>
  );
}

function UsageSection() {
  const setting = useBooleanSetting({
    read: () => travik().getQuotaMenuBarVisible(),
    write: (enabled) => travik().setQuotaMenuBarVisible({ enabled }),
    loadErrorMessage: T.usageLoadFailed,
    persistErrorMessage: T.usageSaveFailed,
  });
  return (
    <SettingsSection
      titleId="appearance-quota-menu-bar-title"
      title={T.usageTitle}
      help={T.usageHelp}
      helpId="appearance-quota-menu-bar-help"
    >
      <SwitchField
        id="appearance-quota-menu-bar-switch"
        label={T.usageSwitch}
        checked={setting.enabled}
        disabled={setting.isLoading}
        describedBy="appearance-quota-menu-bar-help"
        onChange={setting.setEnabled}
      />
      <ErrorLine message={setting.errorMessage} />
    </SettingsSection>
  );
}
