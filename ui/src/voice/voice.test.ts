import { afterEach, describe, expect, it, vi } from "vitest";
import { DictationFailure, type Recording, type RecordingResult } from "./capture";
import { DictationController, type DictationPorts, type KeyPress } from "./dictation";
import {
  captureConstraint,
  elapsedLabel,
  hotkeyLabel,
  inputDevices,
  levelOf,
  measureWindow,
  microphoneTestOutcome,
  normaliseHotkey,
  recordedType,
  recordingProblem,
  sameHotkey,
  voiceSnapshotSchema,
  type FinishedRecording,
  type Hotkey,
  type VoiceSettings,
} from "./model";

const key = (code: string, held: Partial<Record<"altKey" | "ctrlKey" | "metaKey" | "shiftKey", boolean>> = {}) => ({
  code,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  ...held,
});
const hotkey = (code: string, flags: Partial<Omit<Hotkey, "code">> = {}): Hotkey => ({
  code,
  alt: false,
  control: false,
  meta: false,
  shift: false,
  ...flags,
});

describe("hotkeys", () => {
  it.each([
    { name: "Right Option alone", event: key("AltRight", { altKey: true }), expected: hotkey("AltRight") },
    { name: "Left Shift alone", event: key("ShiftLeft", { shiftKey: true }), expected: hotkey("ShiftLeft") },
    { name: "Control + D", event: key("KeyD", { ctrlKey: true }), expected: hotkey("KeyD", { control: true }) },
    { name: "Shift held, then Right Option", event: key("AltRight", { altKey: true, shiftKey: true }), expected: hotkey("AltRight", { shift: true }) },
    {
      name: "every modifier with Space",
      event: key("Space", { altKey: true, ctrlKey: true, metaKey: true, shiftKey: true }),
      expected: hotkey("Space", { alt: true, control: true, meta: true, shift: true }),
    },
  ])("normalises $name", ({ event, expected }) => {
    expect(normaliseHotkey(event)).toEqual(expected);
  });

  it("tells hotkeys apart by their code and every flag", () => {
    expect(sameHotkey(hotkey("KeyD", { control: true }), hotkey("KeyD", { control: true }))).toBe(true);
    expect(sameHotkey(hotkey("KeyD", { control: true }), hotkey("KeyD"))).toBe(false);
    expect(sameHotkey(hotkey("AltRight"), hotkey("AltLeft"))).toBe(false);
  });

  it.each([
    [hotkey("AltRight"), "Alt direito"],
    [hotkey("MetaLeft"), "Super esquerdo"],
    [hotkey("KeyD", { control: true, shift: true }), "Control + Shift + D"],
    [hotkey("Space", { meta: true, alt: true }), "Alt + Super + Espaço"],
    [hotkey("Digit5", { control: true, alt: true, shift: true, meta: true }), "Control + Alt + Shift + Super + 5"],
    [hotkey("Backquote"), "Crase (`)"],
    [hotkey("Semicolon"), "Ponto e vírgula"],
    [hotkey("F5"), "F5"],
    [hotkey("Key"), "Key"],
  ])("shows %o as %s", (given, label) => {
    expect(hotkeyLabel(given)).toBe(label);
  });
});

describe("the level meter's math", () => {
  it.each([
    [0, 0],
    [0.001, 0], // -60 dB
    [0.0001, 0], // below -60 dB
    [1, 1], // 0 dB
    [2, 1], // above full scale
    [0.1, 2 / 3], // -20 dB
    [Number.NaN, 0],
  ])("RMS %f gives %f", (rms, level) => {
    expect(levelOf(rms)).toBeCloseTo(level, 10);
  });

  it("measures a window's RMS and peak", () => {
    expect(measureWindow([0.5, -0.5, 0.5, -0.5])).toEqual({ rms: 0.5, peak: 0.5 });
    expect(measureWindow([0, 0, -0.8, 0])).toEqual({ rms: 0.4, peak: 0.8 });
    expect(measureWindow([])).toEqual({ rms: 0, peak: 0 });
  });

  it.each([
    [0, "0:00"],
    [999, "0:00"],
    [7_400, "0:07"],
    [62_000, "1:02"],
    [600_000, "10:00"],
  ])("shows %d ms as %s", (ms, label) => {
    expect(elapsedLabel(ms)).toBe(label);
  });
});

describe("recordings", () => {
  const good: FinishedRecording = {
    recorderFailed: false,
    silenced: false,
    delivering: true,
    bytes: 5_000,
    elapsedMs: 900,
    meterSamples: 8,
    peak: 0.4,
    label: "Microfone USB",
  };

  it.each([
    { name: "a good recording", change: {}, problem: null },
    { name: "a recorder error, before anything else", change: { recorderFailed: true, bytes: 0 }, problem: "A gravação falhou no meio do caminho. Tente de novo." },
    {
      name: "a silenced track",
      change: { silenced: true },
      problem: 'O microfone não entregou áudio — "Microfone USB" não produziu nada. Verifique a permissão nas configurações de privacidade do sistema, em Microfone, e escolha outro dispositivo em Configurações > Voz.',
    },
    {
      name: "a track that stopped delivering, with a blank label",
      change: { delivering: false, label: " " },
      problem: "O microfone não entregou áudio — a entrada de áudio padrão não produziu nada. Verifique a permissão nas configurações de privacidade do sistema, em Microfone, e escolha outro dispositivo em Configurações > Voz.",
    },
    { name: "no bytes under 300 ms", change: { bytes: 0, elapsedMs: 299 }, problem: "Nada foi gravado. Segure a tecla um instante a mais e fale perto do microfone." },
    { name: "no bytes at 300 ms", change: { bytes: 0, elapsedMs: 300 }, problem: expect.stringContaining("O microfone não entregou áudio") },
    { name: "exactly 18 MiB", change: { bytes: 18_874_368 }, problem: null },
    { name: "one byte over 18 MiB", change: { bytes: 18_874_369 }, problem: "A gravação passou do tamanho que a transcrição aceita. Fale em trechos mais curtos." },
    {
      name: "a mute recording",
      change: { peak: 0.009 },
      problem: 'A gravação saiu muda: nenhum som chegou de "Microfone USB", então nada foi enviado para a transcrição. Escolha outro microfone em Configurações > Voz e use o teste de microfone de lá.',
    },
    { name: "a quiet one the meter never measured", change: { peak: 0, meterSamples: 0 }, problem: null },
  ])("judges $name", ({ change, problem }) => {
    expect(recordingProblem({ ...good, ...change })).toEqual(problem);
  });

  it.each([
    ["audio/mp4; codecs=mp4a", "audio/mp4"],
    ["AUDIO/WEBM;codecs=opus", "audio/webm"],
    ["", "audio/ogg"],
    ["video/mp4", "audio/ogg"],
  ] as const)("records %s as %s", (own, type) => {
    expect(recordedType(own, "audio/ogg")).toBe(type);
  });

  it("lists audio inputs with their labels and spots virtual ones", () => {
    const devices = inputDevices([
      { kind: "audioinput", deviceId: "a", label: "MacBook Pro Microphone" },
      { kind: "videoinput", deviceId: "v", label: "Câmera" },
      { kind: "audioinput", deviceId: "b", label: "BlackHole 2ch" },
      { kind: "audioinput", deviceId: "c", label: "" },
      { kind: "audiooutput", deviceId: "o", label: "Alto-falantes" },
      { kind: "audioinput", deviceId: "d", label: "Dispositivo Multi-Saída" },
    ]);
    expect(devices).toEqual([
      { deviceId: "a", label: "MacBook Pro Microphone", isLikelyVirtual: false },
      { deviceId: "b", label: "BlackHole 2ch", isLikelyVirtual: true },
      { deviceId: "c", label: "Entrada sem nome", isLikelyVirtual: false },
      { deviceId: "d", label: "Dispositivo Multi-Saída", isLikelyVirtual: true },
    ]);
  });

  it("opens the default input, or exactly the chosen one", () => {
    expect(captureConstraint(null)).toEqual({ audio: true });
    expect(captureConstraint("")).toEqual({ audio: true });
    expect(captureConstraint("mic-2")).toEqual({ audio: { deviceId: { exact: "mic-2" } } });
  });

  it.each([
    { reading: null, kind: "unmeasurable" },
    { reading: { samples: 0, peak: 0 }, kind: "unmeasurable" },
    { reading: { samples: 50, peak: 0.005 }, kind: "silent" },
    { reading: { samples: 50, peak: 0.3 }, kind: "captured" },
  ])("ends a microphone test as $kind", ({ reading, kind }) => {
    const outcome = microphoneTestOutcome(reading, "Mic");
    expect(outcome.kind).toBe(kind);
    if (kind === "silent") expect(outcome.message).toMatch(/^Nenhum som chegou de "Mic" durante o teste\./);
  });

  it("keeps settings keys it does not know, so that a whole write drops nothing", () => {
    const parsed = voiceSnapshotSchema.parse({ settings: { ...settings(), futureKey: 3 }, apiKeyStored: true, encryptionAvailable: false });
    expect(parsed.settings).toHaveProperty("futureKey", 3);
    expect(voiceSnapshotSchema.safeParse({ settings: { ...settings(), mode: "sing" }, apiKeyStored: true, encryptionAvailable: true }).success).toBe(
      false,
    );
  });
});

function settings(change: Partial<VoiceSettings> = {}): VoiceSettings {
  return {
    enabled: true,
    inputDeviceId: null,
    mode: "dictate",
    model: "whisper-large-v3-turbo",
    spokenLanguage: "pt",
    replyLanguage: "spoken",
    captureMode: "hold",
    hotkey: hotkey("AltRight"),
    submitOnInsert: true,
    vocabularyPrompt: "",
    ...change,
  };
}

/** Ports whose microphone opens and records when the test says so. */
function fakePorts(answer: () => Promise<unknown> = async () => ({ outcome: "transcribed", message: "", panelText: "olá mundo" })) {
  const inputs: Array<[string, string]> = [];
  const transcribed: unknown[] = [];
  const opening: Array<{ resolve: (r: Recording) => void; reject: (e: unknown) => void }> = [];
  const cancelled: string[] = [];
  let result: RecordingResult = { audioBase64: "AAAA", mimeType: "audio/mp4" };
  const recording = (label: string): Recording => ({
    label,
    finish: async () => result,
    cancel: () => cancelled.push(label),
  });
  const ports: DictationPorts = {
    startRecording: () => new Promise((resolve, reject) => opening.push({ resolve, reject })),
    transcribe: async (request) => {
      transcribed.push(request);
      return answer();
    },
    sendInput: (terminalId, data) => inputs.push([terminalId, data]),
    now: () => 0,
  };
  return {
    ports,
    inputs,
    transcribed,
    cancelled,
    opens: () => opening.length,
    open: (label = "Mock") => opening.shift()!.resolve(recording(label)),
    failOpen: (message: string) => opening.shift()!.reject(new DictationFailure(message)),
    recordAs: (next: RecordingResult) => {
      result = next;
    },
  };
}

const press = (code: string, extra: Partial<KeyPress> = {}): KeyPress => ({ ...key(code), key: code, repeat: false, inTextField: false, ...extra });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("dictation", () => {
  let controller: DictationController;
  afterEach(() => controller?.cancel());

  function make(s: VoiceSettings, fake = fakePorts()) {
    controller = new DictationController(fake.ports);
    controller.setSettings(s);
    controller.setFocusedTerminal("terminal-1");
    return fake;
  }

  it("records while the key is held, then types the text and Enter into the pane focused at the start", async () => {
    const fake = make(settings());
    expect(controller.keyDown(press("AltRight", { altKey: true }))).toBe(true);
    fake.open("Mock audio device 1");
    await settle();
    expect(controller.getSnapshot()).toMatchObject({ status: "recording", deviceLabel: "Mock audio device 1" });
    // The focus moves meanwhile: the text still goes where the recording began.
    controller.setFocusedTerminal("terminal-2");
    controller.keyUp("AltRight");
    expect(controller.getSnapshot().status).toBe("transcribing");
    await settle();
    expect(fake.transcribed).toEqual([{ audioBase64: "AAAA", mimeType: "audio/mp4" }]);
    expect(fake.inputs).toEqual([
      ["terminal-1", "olá mundo"],
      ["terminal-1", "\r"],
    ]);
    expect(controller.getSnapshot().status).toBe("idle");
  });

  it("leaves the text in the prompt when submit-on-insert is off", async () => {
    const fake = make(settings({ submitOnInsert: false }));
    controller.keyDown(press("AltRight"));
    fake.open();
    await settle();
    controller.keyUp("AltRight");
    await settle();
    expect(fake.inputs).toEqual([["terminal-1", "olá mundo"]]);
  });

  it("ends with no recording when the key is released while the microphone opens", async () => {
    const fake = make(settings());
    controller.keyDown(press("AltRight"));
    controller.keyUp("AltRight");
    fake.open("late");
    await settle();
    expect(fake.cancelled).toEqual(["late"]);
    expect(controller.getSnapshot()).toEqual({ status: "idle" });
    expect(fake.transcribed).toEqual([]);
  });

  it("in toggle mode finishes on the second press, and Escape cancels except while transcribing", async () => {
    let release: (value: unknown) => void = () => undefined;
    const fake = make(settings({ captureMode: "toggle" }), fakePorts(() => new Promise((resolve) => (release = resolve))));
    controller.keyDown(press("AltRight"));
    fake.open("one");
    await settle();
    controller.keyUp("AltRight");
    expect(controller.getSnapshot().status).toBe("recording");
    controller.keyDown(press("Escape", { key: "Escape" }));
    expect(fake.cancelled).toEqual(["one"]);
    expect(controller.getSnapshot().status).toBe("idle");

    controller.keyDown(press("AltRight"));
    fake.open("two");
    await settle();
    controller.keyDown(press("AltRight"));
    await settle();
    expect(controller.getSnapshot().status).toBe("transcribing");
    controller.keyDown(press("Escape", { key: "Escape" }));
    expect(controller.getSnapshot().status).toBe("transcribing");
    release({ outcome: "transcribed", message: "", panelText: "feito" });
    await settle();
    expect(fake.inputs[0]).toEqual(["terminal-1", "feito"]);
  });

  it("takes no key in a form field, no auto-repeat, no other combination and nothing while off", () => {
    const fake = make(settings());
    expect(controller.keyDown(press("AltRight", { inTextField: true }))).toBe(false);
    expect(controller.keyDown(press("AltRight", { repeat: true }))).toBe(false);
    expect(controller.keyDown(press("AltRight", { shiftKey: true }))).toBe(false);
    controller.setSettings(settings({ enabled: false }));
    expect(controller.keyDown(press("AltRight"))).toBe(false);
    expect(fake.opens()).toBe(0);
  });

  it("cancels a recording when the capture is turned off", async () => {
    const fake = make(settings());
    controller.keyDown(press("AltRight"));
    fake.open("mic");
    await settle();
    controller.setSettings(settings({ enabled: false }));
    expect(fake.cancelled).toEqual(["mic"]);
    expect(controller.getSnapshot().status).toBe("idle");
  });

  it("fails at once when no pane has the focus", async () => {
    const fake = make(settings());
    controller.setFocusedTerminal(null);
    controller.keyDown(press("AltRight"));
    await settle();
    expect(controller.getSnapshot()).toEqual({
      status: "failed",
      message: "Nenhum painel está focado. Clique no painel que deve receber o texto e fale de novo.",
    });
    expect(fake.opens()).toBe(0);
  });

  it("shows the microphone's opening failure and comes back idle for the next try", async () => {
    const fake = make(settings());
    controller.keyDown(press("AltRight"));
    fake.failOpen("bloqueado");
    await settle();
    expect(controller.getSnapshot()).toEqual({ status: "failed", message: "bloqueado" });
    controller.keyDown(press("AltRight"));
    expect(fake.opens()).toBe(1);
  });

  it.each([
    { name: "a refused recording", problem: "Nada foi gravado.", answer: null, message: "Nada foi gravado." },
    { name: "a rejected call", problem: null, answer: () => Promise.reject(new Error("peer-gone: x")), message: "A transcrição não respondeu. Tente de novo em alguns segundos." },
    { name: "a failed outcome", problem: null, answer: async () => ({ outcome: "failed", message: "Sem chave.", panelText: "" }), message: "Sem chave." },
    { name: "an empty text", problem: null, answer: async () => ({ outcome: "transcribed", message: "", panelText: "" }), message: "Nada foi entendido no que você falou. Tente de novo." },
  ])("types nothing after $name", async ({ problem, answer, message }) => {
    const fake = make(settings(), answer === null ? fakePorts() : fakePorts(answer));
    if (problem !== null) fake.recordAs({ problem });
    controller.keyDown(press("AltRight"));
    fake.open();
    await settle();
    controller.keyUp("AltRight");
    await settle();
    expect(controller.getSnapshot()).toEqual({ status: "failed", message });
    expect(fake.inputs).toEqual([]);
    if (problem !== null) expect(fake.transcribed).toEqual([]);
  });

  it("updates the elapsed time while recording", async () => {
    vi.useFakeTimers();
    try {
      let now = 1_000;
      const fake = fakePorts();
      controller = new DictationController({ ...fake.ports, now: () => now });
      controller.setSettings(settings());
      controller.setFocusedTerminal("terminal-1");
      controller.keyDown(press("AltRight"));
      fake.open();
      await vi.advanceTimersByTimeAsync(0);
      now += 7_100;
      await vi.advanceTimersByTimeAsync(200);
      const state = controller.getSnapshot();
      expect(state.status === "recording" && elapsedLabel(state.elapsedMs)).toBe("0:07");
    } finally {
      controller.cancel();
      vi.useRealTimers();
    }
  });
});
