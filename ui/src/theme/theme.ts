import { useCallback, useEffect, useRef, useState } from "react";
import { z } from "zod";
import { failureDisplayText } from "../bridge/errors";
import { useLatest } from "../state/latest";
import { readLocal, writeLocal } from "../storage/web-storage";

export const THEME_PREFERENCE_KEY = "travik.theme.preference";
export const OFFICE_ANIMATION_KEY = "travik.office.animation";

export type ThemePreference = "dark" | "light" | "system";
export type ResolvedTheme = "dark" | "light";

const DARK_QUERY = "(prefers-color-scheme: dark)";
const REDUCED_MOTION_QUERY = "(prefers-reduced-motion: reduce)";

/** Anything but the three known values counts as "system". */
export function parseThemePreference(stored: string | null): ThemePreference {
  return stored === "dark" || stored === "light" || stored === "system" ? stored : "system";
}

type MatchMedia = ((query: string) => { matches: boolean }) | undefined;

function currentMatchMedia(): MatchMedia {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? (query) => window.matchMedia(query)
    : undefined;
}

/** A web view without media queries counts as dark. */
export function resolveTheme(preference: ThemePreference, matchMedia: MatchMedia = currentMatchMedia()): ResolvedTheme {
  if (preference !== "system") return preference;
  if (matchMedia === undefined) return "dark";
  try {
    return matchMedia(DARK_QUERY).matches ? "dark" : "light";
  } catch {
    return "dark";
  }
}

export function readThemePreference(): ThemePreference {
  return parseThemePreference(readLocal(THEME_PREFERENCE_KEY));
}

function setRootTheme(theme: ResolvedTheme): void {
  document.documentElement.setAttribute("data-theme", theme);
}

/**
 * Sets data-theme on the root element from the stored preference and the system scheme. Runs once at the
 * start of every window's page; other windows keep their theme until their own next start.
 */
export function applyTheme(): ResolvedTheme {
  const theme = resolveTheme(readThemePreference());
  setRootTheme(theme);
  return theme;
}

/** Listens to a media query's changes; a web view without media queries never reports one. */
function watchQuery(query: string, onChange: (matches: boolean) => void): () => void {
  if (typeof window.matchMedia !== "function") return () => {};
  const list = window.matchMedia(query);
  const listener = (event: MediaQueryListEvent) => onChange(event.matches);
  list.addEventListener("change", listener);
  return () => list.removeEventListener("change", listener);
}

function queryMatches(query: string): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia(query).matches;
  } catch {
    return false;
  }
}

/**
 * The theme while a page that lets the user choose it is mounted: follows the system scheme for "system",
 * and writes a new choice at once.
 */
export function useTheme(): {
  preference: ThemePreference;
  resolvedTheme: ResolvedTheme;
  setPreference: (preference: ThemePreference) => void;
} {
  const [preference, setPreferenceState] = useState<ThemePreference>(readThemePreference);
  const [systemDark, setSystemDark] = useState(() => resolveTheme("system") === "dark");
  const resolvedTheme: ResolvedTheme = preference === "system" ? (systemDark ? "dark" : "light") : preference;
  const applied = useRef<ResolvedTheme | null>(null);

  useEffect(() => watchQuery(DARK_QUERY, setSystemDark), []);
  useEffect(() => {
    if (applied.current !== resolvedTheme) {
      applied.current = resolvedTheme;
      setRootTheme(resolvedTheme);
    }
  }, [resolvedTheme]);

  const setPreference = useCallback((next: ThemePreference) => {
    writeLocal(THEME_PREFERENCE_KEY, next);
    setPreferenceState(next);
  }, []);
  return { preference, resolvedTheme, setPreference };
}

/** On unless the stored value is exactly "frozen". */
export function parseOfficeAnimation(stored: string | null): boolean {
  return stored !== "frozen";
}

export function useReducedMotion(): boolean {
  const [reduced, setReduced] = useState(() => queryMatches(REDUCED_MOTION_QUERY));
  useEffect(() => watchQuery(REDUCED_MOTION_QUERY, setReduced), []);
  return reduced;
}

/** The office animation preference; the office animates only while it is on and motion is not reduced. */
export function useOfficeAnimation(): {
  isEnabled: boolean;
  prefersReducedMotion: boolean;
  isAnimated: boolean;
  setEnabled: (enabled: boolean) => void;
} {
  const [isEnabled, setEnabledState] = useState(() => parseOfficeAnimation(readLocal(OFFICE_ANIMATION_KEY)));
  const prefersReducedMotion = useReducedMotion();
  const setEnabled = useCallback((enabled: boolean) => {
    writeLocal(OFFICE_ANIMATION_KEY, enabled ? "animated" : "frozen");
    setEnabledState(enabled);
  }, []);
  return { isEnabled, prefersReducedMotion, isAnimated: isEnabled && !prefersReducedMotion, setEnabled };
}

/**
 * A boolean setting stored by the core: reads it once on mount, shows a change at once and adopts each answer
 * as it arrives. While the first read is pending the switch shows `initialValue` (on unless told otherwise).
 * A failed save leaves the switch where the user put it; a failure shows the error's own message, and the
 * fixed text only when it has none. Answers that arrive after unmounting are dropped.
 */
export function useBooleanSetting(options: {
  read: () => Promise<unknown>;
  write: (enabled: boolean) => Promise<unknown>;
  loadErrorMessage: string;
  persistErrorMessage: string;
  initialValue?: boolean;
}): { enabled: boolean; isLoading: boolean; errorMessage: string | null; setEnabled: (enabled: boolean) => void } {
  const [enabled, setEnabledState] = useState(options.initialValue ?? true);
  const [isLoading, setLoading] = useState(true);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const mounted = useRef(true);
  const optionsRef = useLatest(options);

  useEffect(() => {
    mounted.current = true;
    optionsRef.current.read().then(
      (answer) => {
        if (!mounted.current) return;
        const stored = storedBoolean.safeParse(answer);
        if (stored.success) setEnabledState(stored.data);
        else setErrorMessage(optionsRef.current.loadErrorMessage);
        setLoading(false);
      },
      (error: unknown) => {
        if (!mounted.current) return;
        setErrorMessage(failureDisplayText(error, optionsRef.current.loadErrorMessage));
        setLoading(false);
      },
    );
    return () => {
      mounted.current = false;
    };
  }, [optionsRef]);

  const setEnabled = useCallback((next: boolean) => {
    setEnabledState(next);
    setErrorMessage(null);
    optionsRef.current.write(next).then(
      (answer) => {
        if (!mounted.current) return;
        const stored = storedBoolean.safeParse(answer);
        if (stored.success) setEnabledState(stored.data);
        else setErrorMessage(optionsRef.current.persistErrorMessage);
      },
      (error: unknown) => {
        if (!mounted.current) return;
        setErrorMessage(failureDisplayText(error, optionsRef.current.persistErrorMessage));
      },
    );
  }, [optionsRef]);

  return { enabled, isLoading, errorMessage, setEnabled };
}

const storedBoolean = z.boolean();
