import type { ITheme } from "@xterm/xterm";

export type TerminalTheme = "dark" | "light";

/** The emulator's colours for each of the page's themes. */
export const TERMINAL_PALETTES: Readonly<Record<TerminalTheme, ITheme>> = {
  dark: {
    background: "#08090c",
    foreground: "#edeef2",
    cursor: "#efa555",
    cursorAccent: "#110904",
    selectionBackground: "#efa5551f",
    black: "#2b2e33",
    red: "#ea6a6a",
    green: "#76cf8a",
    yellow: "#efa555",
    blue: "#9fb0ff",
    magenta: "#dc9beb",
    cyan: "#17d0d8",
    white: "#a2a5aa",
    brightBlack: "#5b5e63",
    brightRed: "#ff9e9b",
    brightGreen: "#9ce6ab",
    brightYellow: "#f9d280",
    brightBlue: "#bcccff",
    brightMagenta: "#f1bafe",
    brightCyan: "#6ce7ed",
    brightWhite: "#edeef2",
  },
  light: {
    background: "#ffffff",
    foreground: "#1f2227",
    cursor: "#be7200",
    cursorAccent: "#ffffff",
    selectionBackground: "#be72001a",
    black: "#1f2227",
    red: "#a8353a",
    green: "#00792f",
    yellow: "#9a4b00",
    blue: "#4d57b7",
    magenta: "#874197",
    cyan: "#007a85",
    white: "#6f7278",
    brightBlack: "#83868c",
    brightRed: "#cb454a",
    brightGreen: "#399d57",
    brightYellow: "#be7200",
    brightBlue: "#6f7dd9",
    brightMagenta: "#ab68ba",
    brightCyan: "#009ea7",
    brightWhite: "#abaeb3",
  },
};

/** The page's resolved theme as the emulator takes it: "light" only when the document says so exactly. */
export function terminalThemeOf(attribute: string | null): TerminalTheme {
  return attribute === "light" ? "light" : "dark";
}

export const FALLBACK_FONT_FAMILY = "SFMono-Regular, Menlo, Consolas, monospace";
export const UPGRADED_FONT_FAMILY = "'JetBrains Mono', SFMono-Regular, Menlo, Consolas, monospace";
export const FONT_LOAD_QUERY = "12px 'JetBrains Mono'";

/** The scroll steps that make the emulator redraw its scroll position after a fit. */
export function scrollNudge(baseY: number, viewportY: number): Array<"up" | "down" | "bottom"> {
  if (baseY === 0) return [];
  if (viewportY >= baseY) return ["up", "bottom"];
  if (viewportY === 0) return ["down", "up"];
  return ["up", "down"];
}
