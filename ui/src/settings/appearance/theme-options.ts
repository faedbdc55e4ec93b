import type { ResolvedTheme, ThemePreference } from "../../theme/theme";
import { appearanceTexts as T } from "./texts";

/** The theme picker's options, in order. */
export const THEME_OPTIONS: ReadonlyArray<{ value: ThemePreference; label: string }> = [
  { value: "dark", label: T.dark },
  { value: "light", label: T.light },
  { value: "system", label: T.system },
];

export function resolvedLabel(theme: ResolvedTheme): string {
  return theme === "dark" ? T.dark : T.light;
}

/** The option a key moves to from `current`, wrapping at both ends; null for any other key. */
export function themeOptionForKey(current: ThemePreference, key: string): ThemePreference | null {
  const index = THEME_OPTIONS.findIndex((option) => option.value === current);
  const count = THEME_OPTIONS.length;
  let next: number;
  switch (key) {
    case "Home":
      next = 0;
      break;
    case "End":
      next = count - 1;
      break;
    case "ArrowRight":
    case "ArrowDown":
      next = (index + 1) % count;
      break;
    case "ArrowLeft":
    case "ArrowUp":
      next = (index - 1 + count) % count;
      break;
    default:
      return null;
  }
  return THEME_OPTIONS[next]!.value;
}
