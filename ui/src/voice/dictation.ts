import { DictationFailure, type Recording, type RecordingResult } from "./capture";
import { normaliseHotkey, sameHotkey, transcriptionSchema, type KeyLike, type VoiceSettings } from "./model";
import { voiceTexts as T } from "./texts";

/** What the dictation indicator shows, as `data-voice-status` and its content. */
export type DictationState =
  | { status: "idle" }
  | { status: "recording"; elapsedMs: number; level: number; deviceLabel: string }
  | { status: "transcribing" }
  | { status: "failed"; message: string };

type Phase = "idle" | "opening" | "recording" | "transcribing";

/** What the dictation needs from the page and the shell; the indicator hands it the real ones. */
export interface DictationPorts {
  startRecording(inputDeviceId: string | null, onLevel: (level: number) => void): Promise<Recording>;
  transcribe(request: Extract<RecordingResult, { audioBase64: string }>): Promise<unknown>;
  sendInput(terminalId: string, data: string): void;
  now(): number;
}

export interface KeyPress extends KeyLike {
  key: string;
  repeat: boolean;
  /** The key went to a form field outside any terminal. */
  inTextField: boolean;
}

const ELAPSED_EVERY_MS = 200;
const IDLE: DictationState = { status: "idle" };

/**
 * One dictation at a time, from the hotkey to the text typed into a terminal: idle, opening the microphone,
 * recording, transcribing, and back to idle (typed, failed or cancelled). The text goes to the terminal that
 * had the focus when the recording began. It never throws: every failure becomes the "failed" state.
 *
 * Threading: the page's event loop only.
 */
export class DictationController {
  private phase: Phase = "idle";
  private state: DictationState = IDLE;
  private settings: VoiceSettings | null = null;
  private focused: string | null = null;
  private target: string | null = null;
  private recording: Recording | null = null;
  // A finish or cancel that came while the microphone was opening.
  private stopWhileOpening = false;
  private startedAt = 0;
  private ticker: ReturnType<typeof setInterval> | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly ports: DictationPorts) {}

  readonly getSnapshot = (): DictationState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** The settings as they are now; turning the capture off cancels any dictation. */
  setSettings(settings: VoiceSettings): void {
    const wasEnabled = this.settings?.enabled ?? false;
    this.settings = settings;
    if (wasEnabled && !settings.enabled) this.cancel();
  }

  setFocusedTerminal(terminalId: string | null): void {
    this.focused = terminalId;
  }

  /** A key press; true when it was the hotkey and the caller must stop its default action and propagation. */
  keyDown(press: KeyPress): boolean {
    const settings = this.settings;
    if (settings === null || !settings.enabled) return false;
    if (press.key === "Escape") {
      this.cancel();
      return false;
    }
    if (press.repeat || press.inTextField || !sameHotkey(normaliseHotkey(press), settings.hotkey)) return false;
    if (settings.captureMode === "toggle" && this.phase !== "idle") void this.finish();
    else void this.start();
    return true;
  }

  keyUp(code: string): void {
    const settings = this.settings;
    if (settings !== null && settings.enabled && settings.captureMode === "hold" && code === settings.hotkey.code) {
      void this.finish();
    }
  }

  async start(): Promise<void> {
    if (this.phase !== "idle" || this.settings === null) return;
    const target = this.focused;
    if (target === null) {
      this.show({ status: "failed", message: T.noFocus });
      return;
    }
    this.target = target;
    this.phase = "opening";
    this.stopWhileOpening = false;
    let recording: Recording;
    try {
      recording = await this.ports.startRecording(this.settings.inputDeviceId, (level) => this.onLevel(level));
    } catch (error) {
      this.phase = "idle";
      this.show({ status: "failed", message: error instanceof DictationFailure ? error.message : T.openFailed });
      return;
    }
    if (this.stopWhileOpening) {
      recording.cancel();
      this.phase = "idle";
      this.show(IDLE);
      return;
    }
    this.recording = recording;
    this.phase = "recording";
    this.startedAt = this.ports.now();
    this.show({ status: "recording", elapsedMs: 0, level: 0, deviceLabel: recording.label });
    this.ticker = setInterval(() => {
      if (this.state.status === "recording") this.show({ ...this.state, elapsedMs: this.ports.now() - this.startedAt });
    }, ELAPSED_EVERY_MS);
  }

  async finish(): Promise<void> {
    if (this.phase === "opening") {
      this.stopWhileOpening = true;
      return;
    }
    const recording = this.recording;
    if (this.phase !== "recording" || recording === null) return;
    this.stopTicker();
    this.recording = null;
    this.phase = "transcribing";
    this.show({ status: "transcribing" });
    const failed = (message: string) => {
      this.phase = "idle";
      this.show({ status: "failed", message });
    };
    let result: RecordingResult;
    try {
      result = await recording.finish();
    } catch {
      result = { problem: T.recorderFailed };
    }
    if ("problem" in result) {
      failed(result.problem);
      return;
    }
    let answer;
    try {
      answer = transcriptionSchema.parse(await this.ports.transcribe(result));
    } catch {
      failed(T.noAnswer);
      return;
    }
    if (answer.outcome === "failed") {
      failed(answer.message);
      return;
    }
    if (answer.panelText === "") {
      failed(T.nothingUnderstood);
      return;
    }
    const target = this.target;
    if (target === null) {
      failed(T.noFocus);
      return;
    }
    this.ports.sendInput(target, answer.panelText);
    if (this.settings?.submitOnInsert === true) this.ports.sendInput(target, "\r");
    this.phase = "idle";
    this.show(IDLE);
  }

  /** Drops the dictation unless it is being transcribed: nothing is sent and the state returns to idle. */
  cancel(): void {
    if (this.phase === "transcribing") return;
    if (this.phase === "opening") {
      this.stopWhileOpening = true;
      return;
    }
    this.stopTicker();
    this.recording?.cancel();
    this.recording = null;
    this.phase = "idle";
    if (this.state.status !== "idle") this.show(IDLE);
  }

  private onLevel(level: number): void {
    if (this.phase === "recording" && this.state.status === "recording") this.show({ ...this.state, level });
  }

  private stopTicker(): void {
    if (this.ticker !== null) clearInterval(this.ticker);
    this.ticker = null;
  }

  private show(state: DictationState): void {
    this.state = state;
    for (const listener of Array.from(this.listeners)) listener();
  }
}
