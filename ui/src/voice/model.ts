import { z } from "zod";
import { entryOf } from "../state/tables";
import { voiceTexts as T } from "./texts";

/** What the voice settings and the dictation read from the core, and the pure rules both follow. */

const LANGUAGE_CODES = ["pt", "en", "es", "fr", "de", "it", "ja", "zh"] as const;
type LanguageCode = (typeof LANGUAGE_CODES)[number];
const LANGUAGE_LABELS: Readonly<Record<LanguageCode, string>> = {
  pt: "Português",
  en: "English",
  es: "Español",
  fr: "Français",
  de: "Deutsch",
  it: "Italiano",
  ja: "日本語",
  zh: "中文",
};
/** The languages the user may speak, in the order the page lists them. */
export const SPOKEN_LANGUAGES = LANGUAGE_CODES.map((value) => ({ value, label: LANGUAGE_LABELS[value] }));

export const MODELS = ["whisper-large-v3", "whisper-large-v3-turbo"] as const;

/** The formats the transcription accepts, in the order the recorder is asked for them. */
export const AUDIO_TYPES = ["audio/webm", "audio/ogg", "audio/mp4", "audio/mpeg", "audio/wav"] as const;
export type AudioType = (typeof AUDIO_TYPES)[number];

export const hotkeySchema = z.object({
  code: z.string(),
  alt: z.boolean(),
  control: z.boolean(),
  meta: z.boolean(),
  shift: z.boolean(),
});
export type Hotkey = z.infer<typeof hotkeySchema>;

// Keys the page does not know are kept, so that writing the record whole never drops what the core stores.
export const voiceSettingsSchema = z.looseObject({
  enabled: z.boolean(),
  inputDeviceId: z.string().nullable(),
  mode: z.enum(["dictate", "translate"]),
  model: z.enum(MODELS),
  spokenLanguage: z.enum(LANGUAGE_CODES),
  replyLanguage: z.enum(["spoken", "english"]),
  captureMode: z.enum(["hold", "toggle"]),
  hotkey: hotkeySchema,
  submitOnInsert: z.boolean(),
  vocabularyPrompt: z.string(),
});
export type VoiceSettings = z.infer<typeof voiceSettingsSchema>;

export const voiceSnapshotSchema = z.object({
  settings: voiceSettingsSchema,
  apiKeyStored: z.boolean(),
  encryptionAvailable: z.boolean(),
});
export type VoiceSnapshot = z.infer<typeof voiceSnapshotSchema>;

export const transcriptionSchema = z.object({
  outcome: z.string(),
  message: z.string().catch(""),
  panelText: z.string().catch(""),
});
export type Transcription = z.infer<typeof transcriptionSchema>;

export const voiceKeys = {
  family: ["voice"] as const,
  settings: ["voice", "settings"] as const,
  inputDevices: ["voice", "input-devices"] as const,
};

export const VOCABULARY_LIMIT = 1000;
export const API_KEY_LIMIT = 400;

// ---- Hotkeys

type Modifier = "alt" | "control" | "meta" | "shift";

const MODIFIER_OF_CODE: Readonly<Record<string, Modifier>> = {
  AltLeft: "alt",
  AltRight: "alt",
  ControlLeft: "control",
  ControlRight: "control",
  MetaLeft: "meta",
  MetaRight: "meta",
  ShiftLeft: "shift",
  ShiftRight: "shift",
};

/** The part of a keyboard event a hotkey is made from. */
export interface KeyLike {
  code: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export const isModifierCode = (code: string) => entryOf(MODIFIER_OF_CODE, code) !== undefined;

/**
 * The hotkey a key event stands for: its code, and each modifier that is held without being the pressed key
 * itself, so that Right Alt alone is "AltRight" with no modifier.
 */
export function normaliseHotkey(event: KeyLike): Hotkey {
  const own = entryOf(MODIFIER_OF_CODE, event.code);
  return {
    code: event.code,
    alt: event.altKey && own !== "alt",
    control: event.ctrlKey && own !== "control",
    meta: event.metaKey && own !== "meta",
    shift: event.shiftKey && own !== "shift",
  };
}

export const sameHotkey = (a: Hotkey, b: Hotkey) =>
  a.code === b.code && a.alt === b.alt && a.control === b.control && a.meta === b.meta && a.shift === b.shift;

const KEY_NAMES: Readonly<Record<string, string>> = {
  MetaLeft: "Super esquerdo",
  MetaRight: "Super direito",
  ControlLeft: "Control esquerdo",
  ControlRight: "Control direito",
  AltLeft: "Alt esquerdo",
  AltRight: "Alt direito",
  ShiftLeft: "Shift esquerdo",
  ShiftRight: "Shift direito",
  Space: "Espaço",
  Enter: "Enter",
  Tab: "Tab",
  Backquote: "Crase (`)",
  Backslash: "Barra invertida",
  CapsLock: "Caps Lock",
  Minus: "Hífen",
  Equal: "Igual",
  Comma: "Vírgula",
  Period: "Ponto",
  Slash: "Barra",
  Semicolon: "Ponto e vírgula",
  Quote: "Aspas",
};

export function keyName(code: string): string {
  const named = entryOf(KEY_NAMES, code);
  if (named !== undefined) return named;
  for (const prefix of ["Key", "Digit"]) {
    if (code.startsWith(prefix) && code.length > prefix.length) return code.slice(prefix.length);
  }
  return code;
}

/** "Control + Alt + Shift + Super + key", with only the held modifiers. */
export function hotkeyLabel(hotkey: Hotkey): string {
  const parts: string[] = [];
  if (hotkey.control) parts.push("Control");
  if (hotkey.alt) parts.push("Alt");
  if (hotkey.shift) parts.push("Shift");
  if (hotkey.meta) parts.push("Super");
  parts.push(keyName(hotkey.code));
  return parts.join(" + ");
}

// ---- Input devices

export interface InputDevice {
  deviceId: string;
  label: string;
  isLikelyVirtual: boolean;
}

const VIRTUAL_MARKS = [
  "blackhole",
  "soundflower",
  "loopback",
  "virtual",
  "aggregate",
  "agregado",
  "multi-output",
  "multi-saída",
  "vb-cable",
  "sound siphon",
  "ishowu",
  "obs",
];

/** The audio inputs of a device enumeration, in its order. */
export function inputDevices(devices: readonly { kind: string; deviceId: string; label: string }[]): InputDevice[] {
  return devices
    .filter((device) => device.kind === "audioinput")
    .map((device) => {
      const own = device.label.toLowerCase();
      return {
        deviceId: device.deviceId,
        label: device.label.trim() === "" ? T.unnamedInput : device.label,
        isLikelyVirtual: VIRTUAL_MARKS.some((mark) => own.includes(mark)),
      };
    });
}

/** What the microphone is opened with: the system default, or exactly the chosen device. */
export function captureConstraint(inputDeviceId: string | null): MediaStreamConstraints {
  return inputDeviceId === null || inputDeviceId === "" ? { audio: true } : { audio: { deviceId: { exact: inputDeviceId } } };
}

// ---- Levels and time

export const LEVEL_WINDOW = 2048;
export const SILENCE_PEAK = 0.01;

/** The root mean square and the largest absolute amplitude of one window of samples. */
export function measureWindow(samples: ArrayLike<number>): { rms: number; peak: number } {
  let squares = 0;
  let peak = 0;
  for (let i = 0; i < samples.length; i++) {
    const value = samples[i] ?? 0;
    squares += value * value;
    peak = Math.max(peak, Math.abs(value));
  }
  return { rms: samples.length === 0 ? 0 : Math.sqrt(squares / samples.length), peak };
}

/** A level between 0 and 1: the RMS in decibels mapped from -60 dB (0) to 0 dB (1); silence is 0. */
export function levelOf(rms: number): number {
  if (!(rms > 0)) return 0;
  return Math.min(1, Math.max(0, (20 * Math.log10(rms) + 60) / 60));
}

export const levelPercent = (level: number) => Math.round(level * 100);

/** Minutes, a colon and two-digit seconds: 0:07, 1:02. */
export function elapsedLabel(milliseconds: number): string {
  const seconds = Math.max(0, Math.floor(milliseconds / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

// ---- Recordings

export const TIME_SLICE_MS = 250;
export const SHORTEST_RECORDING_MS = TIME_SLICE_MS + 50;
export const LARGEST_RECORDING_BYTES = 18 * 1024 * 1024;

/** The recorder's own type cut at ";", when it is one the transcription accepts; else the chosen one. */
export function recordedType(recorderType: string, chosen: AudioType): AudioType {
  const own = recorderType.split(";")[0]!.trim().toLowerCase();
  return AUDIO_TYPES.find((type) => type === own) ?? chosen;
}

/** How the page names a microphone in its messages. */
export const sourceOf = (label: string) => (label.trim() === "" ? T.defaultSource : `"${label}"`);

/** What is known about a recording once the recorder stopped. */
export interface FinishedRecording {
  recorderFailed: boolean;
  /** The track reported "mute" or "ended" while recording. */
  silenced: boolean;
  /** The track was still live, enabled and unmuted at the end. */
  delivering: boolean;
  bytes: number;
  elapsedMs: number;
  meterSamples: number;
  peak: number;
  label: string;
}

/** The failure text of a recording that must not be sent, or null when it may be transcribed. */
export function recordingProblem(recording: FinishedRecording): string | null {
  const source = sourceOf(recording.label);
  if (recording.recorderFailed) return T.recorderFailed;
  if (recording.silenced || !recording.delivering) return T.notDelivering(source);
  if (recording.bytes === 0) return recording.elapsedMs < SHORTEST_RECORDING_MS ? T.nothingRecorded : T.notDelivering(source);
  if (recording.bytes > LARGEST_RECORDING_BYTES) return T.tooLarge;
  if (recording.meterSamples > 0 && recording.peak < SILENCE_PEAK) return T.mute(source);
  return null;
}

/** The base64 part of a data URL: everything after its first comma. */
export function base64OfDataUrl(url: string): string {
  const comma = url.indexOf(",");
  return comma < 0 ? "" : url.slice(comma + 1);
}

/**
 * Whether a key event's target is a place where typing means text: an input, a text area, a select or an
 * editable element, unless it lies inside a terminal (an element carrying `data-terminal-id`).
 */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("[data-terminal-id]") !== null) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

// ---- The microphone test

export const MICROPHONE_TEST_MS = 5000;

export interface MicrophoneTestOutcome {
  kind: "captured" | "silent" | "unmeasurable" | "failed";
  message: string;
}

/** What the test says once the meter closed: null when no meter could be built. */
export function microphoneTestOutcome(reading: { samples: number; peak: number } | null, label: string): MicrophoneTestOutcome {
  if (reading === null || reading.samples === 0) return { kind: "unmeasurable", message: T.testUnmeasurable };
  if (reading.peak < SILENCE_PEAK) return { kind: "silent", message: T.testSilent(label) };
  return { kind: "captured", message: T.testCaptured };
}
