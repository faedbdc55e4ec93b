import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { focusByRovingKey } from "../controls/roving-index";
import { readStoredSection, SETTINGS_SECTIONS, settingsLabel, isSettingsKey } from "../settings/sections";
import { GearIcon } from "./icons";
import { shellTexts as T } from "./texts";

type FocusTarget = "first" | "last" | null;

const MENU_ITEMS = "[role=menuitem]:not([disabled])";

/** The gear of the title bar: opens the settings and signs out. */
export function SettingsMenu({
  activeKey,
  onOpenSection,
  onSignOut,
}: {
  activeKey: string;
  onOpenSection: (key: string) => void;
  onSignOut: () => void;
}) {
  const [open, setOpen] = useState(false);
  const [pendingFocus, setPendingFocus] = useState<FocusTarget>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const openSection = isSettingsKey(activeKey) ? activeKey : null;
  const openLabel = openSection === null ? undefined : settingsLabel(openSection);

  const openMenu = (focus: FocusTarget) => {
    setOpen(true);
    setPendingFocus(focus);
  };
  const closeMenu = (focusTrigger: boolean) => {
    setOpen(false);
    setPendingFocus(null);
    if (focusTrigger) triggerRef.current?.focus();
  };

  useLayoutEffect(() => {
    if (!open || pendingFocus === null || menuRef.current === null) return;
    const items = menuRef.current.querySelectorAll<HTMLElement>(MENU_ITEMS);
    (pendingFocus === "first" ? items[0] : items[items.length - 1])?.focus();
    setPendingFocus(null);
  }, [open, pendingFocus]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (menuRef.current?.contains(target) || triggerRef.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const choose = (key: string) => {
    onOpenSection(key);
    closeMenu(true);
  };

  return (
    <div className="shell-settings" data-travik-drag-region="false">
      <button
        ref={triggerRef}
        type="button"
        className="shell-titlebar-button"
        aria-label={openLabel === undefined ? T.settingsMenu : T.settingsMenuOpenPage(openLabel)}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls="shell-settings-menu"
        data-open-page={openSection !== null ? "true" : undefined}
        onClick={() => (open ? closeMenu(false) : openMenu(null))}
        onKeyDown={(event) => {
          if (open) {
            if (event.key === "Escape") {
              event.preventDefault();
              closeMenu(true);
            }
            return;
          }
          if (event.key === "ArrowDown" || event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            openMenu("first");
          } else if (event.key === "ArrowUp") {
            event.preventDefault();
            openMenu("last");
          }
        }}
      >
        <GearIcon />
      </button>
      {open && (
        <div
          ref={menuRef}
          id="shell-settings-menu"
          role="menu"
          aria-label={T.settingsMenu}
          className="shell-menu"
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              closeMenu(true);
            } else if (event.key === "Tab") {
              closeMenu(false);
            } else if (menuRef.current !== null && focusByRovingKey(menuRef.current, event.key, MENU_ITEMS)) {
              event.preventDefault();
            }
          }}
        >
          <button
            type="button"
            role="menuitem"
            className="shell-menu-item"
            data-settings-action="open"
            onClick={() => choose(readStoredSection() ?? "settings-model-leaderboard")}
          >
            {T.openSettings}
          </button>
          <div role="separator" className="shell-menu-separator" />
          {SETTINGS_SECTIONS.filter((s) => s.viewKey !== "settings-account").map((section) => (
            <button
              key={section.viewKey}
              type="button"
              role="menuitem"
              className="shell-menu-item"
              aria-current={openSection === section.viewKey ? "page" : undefined}
              onClick={() => choose(section.viewKey)}
            >
              {section.label}
            </button>
          ))}
          <div role="separator" className="shell-menu-separator" />
          <button
            type="button"
            role="menuitem"
            className="shell-menu-item shell-menu-item-danger"
            data-account-action="sign-out"
            onClick={() => {
              closeMenu(false);
              onSignOut();
            }}
          >
            {T.signOut}
          </button>
        </div>
      )}
    </div>
  );
}
