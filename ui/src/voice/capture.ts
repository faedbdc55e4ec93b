import {
  AUDIO_TYPES,
  LEVEL_WINDOW,
  TIME_SLICE_MS,
  base64OfDataUrl,
  captureConstraint,
  levelOf,
  measureWindow,
  recordedType,
  recordingProblem,
  sourceOf,
  type AudioType,
} from "./model";
import { voiceTexts as T } from "./texts";

/**
 * The microphone in the web view: the level meter, and a recording from the moment the microphone opens to
 * the base64 audio the transcription takes. Every failure the user must read is a `DictationFailure` with
 * its text.
 */

declare global {
  interface Window {
    webkitAudioContext?: typeof AudioContext;
  }
}

export class DictationFailure extends Error {
  constructor(message: string) {
    super(message);
    this.name = "DictationFailure";
  }
}

const SAMPLE_EVERY_MS = 100;

export interface MeterReading {
  samples: number;
  peak: number;
}

/**
 * Samples a captured stream every 100 ms through an analyser of 2,048 samples while its audio context runs:
 * reports each window's level and keeps the highest peak and the number of windows taken.
 */
export class LevelMeter {
  private readonly buffer = new Float32Array(LEVEL_WINDOW);
  private readonly timer: ReturnType<typeof setInterval>;
  private samples = 0;
  private peak = 0;
  private closed = false;

  private constructor(
    private readonly context: AudioContext,
    private readonly analyser: AnalyserNode,
    private readonly onLevel: (level: number) => void,
  ) {
    this.timer = setInterval(() => this.sample(), SAMPLE_EVERY_MS);
  }

  /** A meter on the stream, or null when the web view has no audio context to build one on. */
  static attach(stream: MediaStream, onLevel: (level: number) => void): LevelMeter | null {
    const Context = typeof AudioContext === "function" ? AudioContext : window.webkitAudioContext;
    if (Context === undefined) return null;
    try {
      const context = new Context();
      const analyser = context.createAnalyser();
      analyser.fftSize = LEVEL_WINDOW;
      context.createMediaStreamSource(stream).connect(analyser);
      // A context made outside a user gesture may start suspended; it is only sampled while it runs.
      context.resume().catch(() => undefined);
      return new LevelMeter(context, analyser, onLevel);
    } catch {
      return null;
    }
  }

  private sample(): void {
    if (this.closed || this.context.state !== "running") return;
    this.analyser.getFloatTimeDomainData(this.buffer);
    const { rms, peak } = measureWindow(this.buffer);
    this.samples += 1;
    this.peak = Math.max(this.peak, peak);
    this.onLevel(levelOf(rms));
  }

  /** Takes one last window, stops sampling and closes the context. */
  close(): MeterReading {
    if (!this.closed) {
      this.sample();
      this.closed = true;
      clearInterval(this.timer);
      this.context.close().catch(() => undefined);
    }
    return { samples: this.samples, peak: this.peak };
  }
}

export const stopTracks = (stream: MediaStream) => stream.getTracks().forEach((track) => track.stop());

const isLive = (track: MediaStreamTrack) => track.readyState === "live" && track.enabled && !track.muted;

/** Opens the microphone for a test or a recording; failures read as the recording's opening failures. */
export async function openMicrophone(inputDeviceId: string | null): Promise<MediaStream> {
  const media = navigator.mediaDevices;
  if (media === undefined || typeof media.getUserMedia !== "function") throw new DictationFailure(T.noCapture);
  try {
    return await media.getUserMedia(captureConstraint(inputDeviceId));
  } catch (error) {
    const unsatisfiable = error instanceof Error && error.name === "OverconstrainedError";
    throw new DictationFailure(unsatisfiable ? T.deviceUnavailable : T.openFailed);
  }
}

function supportedType(): AudioType | null {
  if (typeof MediaRecorder === "undefined") return null;
  return AUDIO_TYPES.find((type) => MediaRecorder.isTypeSupported(type)) ?? null;
}

/** The checks that tell the user why the microphone cannot work before it is asked for. */
async function preflight(): Promise<void> {
  const media = navigator.mediaDevices;
  if (media === undefined || typeof media.getUserMedia !== "function") throw new DictationFailure(T.noCapture);
  try {
    const status = await navigator.permissions?.query({ name: "microphone" });
    if (status?.state === "denied") throw new DictationFailure(T.blocked);
  } catch (error) {
    if (error instanceof DictationFailure) throw error;
    // A query the web view cannot answer is no reason to stop.
  }
  let devices: MediaDeviceInfo[] = [];
  try {
    devices = await media.enumerateDevices();
  } catch {
    // An enumeration that fails is no reason to stop either.
  }
  if (devices.length > 0 && !devices.some((device) => device.kind === "audioinput")) throw new DictationFailure(T.noInputDevice);
}

function dataUrlOf(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("no data URL")));
    reader.onerror = () => reject(reader.error ?? new Error("the recording could not be read"));
    reader.readAsDataURL(blob);
  });
}

/** What a finished recording gives: the audio to transcribe, or the reason it must not be sent. */
export type RecordingResult = { audioBase64: string; mimeType: AudioType } | { problem: string };

export interface Recording {
  /** The microphone's label, as the track names it. */
  readonly label: string;
  finish(): Promise<RecordingResult>;
  cancel(): void;
}

/**
 * Starts recording from the chosen microphone (null: the system's default input) with a 250 ms time slice;
 * `onLevel` hears the meter while it records.
 */
export async function startRecording(inputDeviceId: string | null, onLevel: (level: number) => void): Promise<Recording> {
  const chosen = supportedType();
  if (chosen === null) throw new DictationFailure(T.noFormat);
  await preflight();
  const stream = await openMicrophone(inputDeviceId);
  const track = stream.getAudioTracks()[0];
  if (track === undefined || !isLive(track)) {
    stopTracks(stream);
    throw new DictationFailure(T.notDelivering(sourceOf(track?.label ?? "")));
  }
  let recorder: MediaRecorder;
  try {
    recorder = new MediaRecorder(stream, { mimeType: chosen });
  } catch {
    stopTracks(stream);
    throw new DictationFailure(T.openFailed);
  }
  const type = recordedType(recorder.mimeType, chosen);
  const meter = LevelMeter.attach(stream, onLevel);
  const chunks: Blob[] = [];
  let silenced = false;
  let recorderFailed = false;
  let released = false;
  const silence = () => {
    silenced = true;
  };
  track.addEventListener("mute", silence);
  track.addEventListener("ended", silence);
  recorder.addEventListener("error", () => {
    recorderFailed = true;
  });
  recorder.addEventListener("dataavailable", (event) => {
    if (event.data.size > 0) chunks.push(event.data);
  });
  const release = (): { samples: number; peak: number } => {
    const reading = meter?.close() ?? { samples: 0, peak: 0 };
    if (!released) {
      released = true;
      track.removeEventListener("mute", silence);
      track.removeEventListener("ended", silence);
      stopTracks(stream);
    }
    return reading;
  };
  const stopped = new Promise<void>((resolve) => {
    recorder.addEventListener("stop", () => resolve(), { once: true });
    recorder.addEventListener("error", () => resolve(), { once: true });
  });
  const startedAt = performance.now();
  recorder.start(TIME_SLICE_MS);

  return {
    label: track.label,
    async finish() {
      if (recorder.state !== "inactive") recorder.stop();
      await stopped;
      const elapsedMs = performance.now() - startedAt;
      const delivering = isLive(track);
      const reading = release();
      const problem = recordingProblem({
        recorderFailed,
        silenced,
        delivering,
        bytes: chunks.reduce((sum, chunk) => sum + chunk.size, 0),
        elapsedMs,
        meterSamples: reading.samples,
        peak: reading.peak,
        label: track.label,
      });
      if (problem !== null) return { problem };
      try {
        return { audioBase64: base64OfDataUrl(await dataUrlOf(new Blob(chunks, { type }))), mimeType: type };
      } catch {
        return { problem: T.recorderFailed };
      }
    },
    cancel() {
      if (recorder.state !== "inactive") recorder.stop();
      release();
    },
  };
}
