/** The office's own colours: the picture and its bubbles look the same in both themes. */
export const PALETTE = {
  canvas: "#14151a",
  surface: "#1a1b21",
  surfaceAlt: "#1e1f26",
  raised: "#282a32",
  line: "#2d2f38",
  lineStrong: "#3a3d47",
  text: "#ecedf1",
  muted: "#7b7f8c",
  faint: "#5f636e",
  accent: "#eda152",
  accentDark: "#b8783a",
  accentLight: "#f7c48a",
  mind: "#a2a8f5",
  mindDark: "#6f76c4",
  ok: "#63c98c",
  okDark: "#3f8f60",
  warn: "#e6b24f",
  alert: "#e0664f",
  alertDark: "#a94636",
  floorA: "#23252c",
  floorB: "#1f2128",
  floorLine: "#2a2d35",
  wall: "#262932",
  wallHi: "#2f323d",
  wallLow: "#1c1e25",
  trim: "#3a3d47",
  wood: "#7a5333",
  woodHi: "#96683f",
  woodLow: "#4e351f",
  woodFloorA: "#5c3f27",
  woodFloorB: "#523821",
  metal: "#5a5f6b",
  metalHi: "#787f8c",
  metalLow: "#3c414b",
  glass: "#3d4c5e",
  glassHi: "#586c82",
  leaf: "#4e8a5c",
  leafDark: "#356241",
  leafHi: "#6fb079",
  pot: "#8a5a3c",
  screen: "#16232b",
  screenHi: "#1e3542",
  sky: "#2a3a56",
  skyHi: "#3d5478",
  star: "#cfd6e6",
  rug: "#332e2c",
  rugAlt: "#403933",
  rugEdge: "#8a5a3c",
  shadow: "rgba(0, 0, 0, 0.35)",
  shadowSoft: "rgba(0, 0, 0, 0.18)",
} as const;

const channel = (value: number) => Math.min(255, Math.max(0, value));

/**
 * A colour "#rrggbb" with one signed amount added to each of its red, green and blue channels, each kept
 * within 0..255: the shades of skin, shirts, trousers and hair.
 */
export function shade(colour: string, amount: number): string {
  const match = /^#([0-9a-f]{6})$/i.exec(colour);
  if (match === null) return colour;
  const value = Number.parseInt(match[1]!, 16);
  const parts = [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff].map((c) => channel(c + amount));
  return `#${parts.map((c) => c.toString(16).padStart(2, "0")).join("")}`;
}
