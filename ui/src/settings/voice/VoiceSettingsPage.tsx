import { useQueryClient } from "@tanstack/react-query";
import { Suspense, useEffect, useEffectEvent, useRef, useState, type FormEvent, type ReactNode } from "react";
import { FailureBoundary } from "../../app/FailureBoundary";
import { travik } from "../../bridge/access";
import { ListboxSelect } from "../../controls/ListboxSelect";
import { LevelMeter, openMicrophone, stopTracks } from "../../voice/capture";
import {
  API_KEY_LIMIT,
  MICROPHONE_TEST_MS,
  MODELS,
  SPOKEN_LANGUAGES,
  VOCABULARY_LIMIT,
  hotkeyLabel,
  isModifierCode,
  levelPercent,
  microphoneTestOutcome,
  normaliseHotkey,
  voiceKeys,
  voiceSnapshotSchema,
  type Hotkey,
  type InputDevice,
  type MicrophoneTestOutcome,
  type VoiceSettings,
  type VoiceSnapshot,
} from "../../voice/model";
import { useDiscardVoiceReads, useInputDevices, useVoiceSnapshot } from "../../voice/queries";
import { voiceTexts as T } from "../../voice/texts";
import { ErrorLine, ErrorRow, LoadingLine, SettingsSection, StatusText, SwitchField } from "../frame/blocks";
import { checked, failureText } from "../shared/answers";
import "../../voice/voice.css";

const MODEL_OPTIONS = MODELS.map((model) => ({ value: model, label: model }));
const REPLY_OPTIONS = [
  { value: "spoken", label: T.replySpoken },
  { value: "english", label: T.replyEnglish },
];

/** "Voz": the Groq key, the microphone and its test, what to do with speech, the hotkey and the vocabulary. */
export function VoiceSettingsPage() {
  const discard = useDiscardVoiceReads();
  return (
    <FailureBoundary
      onError={(error) => console.error(T.pageConsole, error)}
      fallback={(error, retry) => (
        <VoicePage>
          <ErrorRow
            message={failureText(error, T.loadFailed)}
            onRetry={() => {
              discard();
              retry();
            }}
          />
        </VoicePage>
      )}
    >
      <Suspense
        fallback={
          <VoicePage>
            <LoadingLine>{T.loading}</LoadingLine>
          </VoicePage>
        }
      >
        <VoiceSettingsContent />
      </Suspense>
    </FailureBoundary>
  );
}

function VoicePage({ busy = false, status, children }: { busy?: boolean; status?: ReactNode; children?: ReactNode }) {
  return (
    <section className="settings-page voice-settings" aria-labelledby="voice-page-title" aria-busy={busy}>
      <header className="settings-header">
        <h1 id="voice-page-title" className="settings-title">
          {T.title}
        </h1>
        <p className="settings-intro">{T.intro}</p>
        {status}
      </header>
      {children}
    </section>
  );
}

interface SaveState {
  saving: boolean;
  saved: boolean;
  error: string | null;
}

/**
 * Writes the whole settings record for every change: the cached snapshot shows the change at once; when
 * saves overlap only the latest one's answer, or its rollback, changes what is shown.
 */
function useSettingsSave(): [SaveState, (patch: Partial<VoiceSettings>) => void] {
  const client = useQueryClient();
  const latest = useRef(0);
  const [state, setState] = useState<SaveState>({ saving: false, saved: false, error: null });
  const change = (patch: Partial<VoiceSettings>) => {
    const previous = client.getQueryData<VoiceSnapshot>(voiceKeys.settings);
    if (previous === undefined) return;
    const next: VoiceSettings = { ...previous.settings, ...patch };
    void client.cancelQueries({ queryKey: voiceKeys.settings });
    client.setQueryData<VoiceSnapshot>(voiceKeys.settings, { ...previous, settings: next });
    const id = ++latest.current;
    setState({ saving: true, saved: false, error: null });
    checked(voiceSnapshotSchema, travik().setVoiceSettings({ settings: next }), "voice_set_settings").then(
      (answer) => {
        if (id !== latest.current) return;
        client.setQueryData(voiceKeys.settings, answer);
        setState({ saving: false, saved: true, error: null });
      },
      (failure: unknown) => {
        if (id !== latest.current) return;
        client.setQueryData(voiceKeys.settings, previous);
        setState({ saving: false, saved: false, error: failureText(failure, T.saveFailed) });
      },
    );
  };
  return [state, change];
}

function VoiceSettingsContent() {
  const snapshot = useVoiceSnapshot();
  const [save, change] = useSettingsSave();
  const settings = snapshot.settings;
  return (
    <VoicePage
      busy={save.saving}
      status={
        <>
          <StatusText id="voice-settings-status">{save.saving ? T.saving : save.saved ? T.saved : ""}</StatusText>
          <ErrorLine message={save.error} />
        </>
      }
    >
      <SettingsSection titleId="voice-provider-title" title={T.providerTitle} help={T.providerHelp}>
        <div className="voice-provider-row">
          <span className="inline-label">{T.groq}</span>
          <span
            className="badge settings-badge"
            data-ready={snapshot.apiKeyStored ? "true" : "false"}
            data-tone={snapshot.apiKeyStored ? "ok" : "warn"}
          >
            {snapshot.apiKeyStored ? T.groqReady : T.groqMissingKey}
          </span>
        </div>
        {!snapshot.encryptionAvailable && (
          <p className="settings-notice" data-tone="warn">
            {T.noEncryption}
          </p>
        )}
        <SwitchField
          id="voice-enabled"
          label={T.enabled}
          checked={settings.enabled}
          describedBy="voice-enabled-help"
          onChange={(enabled) => change({ enabled })}
        />
        <p id="voice-enabled-help" className="help">
          {T.enabledHelp}
        </p>
      </SettingsSection>

      <ApiKeySection stored={snapshot.apiKeyStored} />
      <MicrophoneSection inputDeviceId={settings.inputDeviceId} onChange={(inputDeviceId) => change({ inputDeviceId })} />

      <SettingsSection titleId="voice-behaviour-title" title={T.behaviourTitle}>
        <Choices
          id="voice-mode"
          legend={T.mode}
          value={settings.mode}
          choices={[
            { value: "dictate", label: T.dictate, help: T.dictateHelp },
            { value: "translate", label: T.translate, help: T.translateHelp },
          ]}
          onChange={(mode) => change({ mode })}
        />
        <SelectField id="voice-model" label={T.model} help={T.modelHelp}>
          <ListboxSelect
            id="voice-model"
            value={settings.model}
            options={MODEL_OPTIONS}
            accessibleName={T.model}
            describedById="voice-model-help"
            onChange={(value) => {
              const model = MODELS.find((known) => known === value);
              if (model !== undefined) change({ model });
            }}
          />
        </SelectField>
        <SelectField id="voice-spoken-language" label={T.spokenLanguage}>
          <ListboxSelect
            id="voice-spoken-language"
            value={settings.spokenLanguage}
            options={SPOKEN_LANGUAGES}
            accessibleName={T.spokenLanguage}
            onChange={(value) => {
              const language = SPOKEN_LANGUAGES.find((known) => known.value === value);
              if (language !== undefined) change({ spokenLanguage: language.value });
            }}
          />
        </SelectField>
        <SelectField id="voice-reply-language" label={T.replyLanguage} help={T.replyLanguageHelp}>
          <ListboxSelect
            id="voice-reply-language"
            value={settings.replyLanguage}
            options={REPLY_OPTIONS}
            accessibleName={T.replyLanguage}
            describedById="voice-reply-language-help"
            isDisabled={settings.mode !== "translate"}
            onChange={(value) => {
              if (value === "spoken" || value === "english") change({ replyLanguage: value });
            }}
          />
        </SelectField>
      </SettingsSection>

      <SettingsSection titleId="voice-capture-title" title={T.captureTitle}>
        <Choices
          id="voice-capture-mode"
          legend={T.capture}
          value={settings.captureMode}
          choices={[
            { value: "hold", label: T.hold, help: T.holdHelp },
            { value: "toggle", label: T.toggle, help: T.toggleHelp },
          ]}
          onChange={(captureMode) => change({ captureMode })}
        />
        <HotkeyField hotkey={settings.hotkey} onChange={(hotkey) => change({ hotkey })} />
        <SwitchField
          id="voice-submit-on-insert"
          label={T.submitOnInsert}
          checked={settings.submitOnInsert}
          describedBy="voice-submit-on-insert-help"
          onChange={(submitOnInsert) => change({ submitOnInsert })}
        />
        <p id="voice-submit-on-insert-help" className="help">
          {T.submitOnInsertHelp}
        </p>
      </SettingsSection>

      <SettingsSection titleId="voice-vocabulary-title" title={T.vocabularyTitle}>
        <div className="settings-field">
          <label className="field-label" htmlFor="voice-vocabulary">
            {T.vocabulary}
          </label>
          <textarea
            id="voice-vocabulary"
            className="field voice-vocabulary"
            rows={4}
            maxLength={VOCABULARY_LIMIT}
            value={settings.vocabularyPrompt}
            aria-describedby="voice-vocabulary-help"
            onChange={(event) => change({ vocabularyPrompt: event.currentTarget.value.slice(0, VOCABULARY_LIMIT) })}
          />
          <p id="voice-vocabulary-help" className="help">
            {T.vocabularyHelp}
          </p>
        </div>
      </SettingsSection>
    </VoicePage>
  );
}

function SelectField({ id, label, help, children }: { id: string; label: string; help?: string; children: ReactNode }) {
  return (
    <div className="settings-field">
      <span className="field-label" id={`${id}-label`}>
        {label}
      </span>
      {children}
      {help !== undefined && (
        <p id={`${id}-help`} className="help">
          {help}
        </p>
      )}
    </div>
  );
}

function Choices<V extends string>({
  id,
  legend,
  value,
  choices,
  onChange,
}: {
  id: string;
  legend: string;
  value: V;
  choices: readonly { value: V; label: string; help: string }[];
  onChange: (value: V) => void;
}) {
  return (
    <fieldset id={id} className="settings-fieldset" role="radiogroup">
      <legend className="settings-caps">{legend}</legend>
      <div className="voice-choices">
        {choices.map((choice) => (
          <label key={choice.value} className="voice-choice">
            <input
              type="radio"
              className="radio"
              name={id}
              value={choice.value}
              checked={choice.value === value}
              aria-describedby={`${id}-${choice.value}-help`}
              onChange={() => onChange(choice.value)}
            />
            <span>
              <span className="inline-label">{choice.label}</span>
              <span id={`${id}-${choice.value}-help`} className="help">
                {choice.help}
              </span>
            </span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}

function ApiKeySection({ stored }: { stored: boolean }) {
  const client = useQueryClient();
  const [input, setInput] = useState("");
  const [writing, setWriting] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [status, setStatus] = useState("");
  const [error, setError] = useState<string | null>(null);

  const write = async (call: () => Promise<unknown>, what: string, done: () => void, fallback: string) => {
    setWriting(true);
    setError(null);
    setStatus("");
    try {
      client.setQueryData(voiceKeys.settings, await checked(voiceSnapshotSchema, call(), what));
      done();
    } catch (failure) {
      setError(failureText(failure, fallback));
    } finally {
      setWriting(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const apiKey = input.trim();
    if (apiKey === "" || writing) return;
    void write(
      () => travik().setVoiceApiKey({ apiKey }),
      "voice_set_api_key",
      () => {
        setInput("");
        setStatus(T.keySaved);
      },
      T.keySaveFailed,
    );
  };

  const remove = () =>
    void write(
      () => travik().deleteVoiceApiKey(),
      "voice_delete_api_key",
      () => {
        setConfirming(false);
        setStatus(T.keyRemoved);
      },
      T.keyRemoveFailed,
    );

  return (
    <SettingsSection titleId="voice-api-key-title" title={T.apiKeyTitle}>
      <form className="settings-form" onSubmit={submit}>
        <div className="settings-field">
          <label className="field-label" htmlFor="voice-api-key">
            {T.apiKeyField}
          </label>
          <input
            id="voice-api-key"
            type="password"
            className="field"
            maxLength={API_KEY_LIMIT}
            autoComplete="off"
            spellCheck={false}
            readOnly={writing}
            aria-invalid={error !== null}
            aria-describedby={error === null ? "voice-api-key-help" : "voice-api-key-help voice-api-key-failure"}
            value={input}
            onChange={(event) => setInput(event.currentTarget.value)}
          />
          <p id="voice-api-key-help" className="help">
            {stored ? T.apiKeyStoredHelp : T.apiKeyMissingHelp}
          </p>
        </div>
        <div className="settings-actions voice-key-row">
          <button type="submit" className="button button-primary" disabled={writing || input.trim() === ""}>
            {T.saveKey}
          </button>
          {stored && !confirming && (
            <button type="button" className="button button-danger" disabled={writing} onClick={() => setConfirming(true)}>
              {T.removeKey}
            </button>
          )}
          {confirming && (
            <>
              <button type="button" className="button button-danger" disabled={writing} onClick={remove}>
                {T.confirmRemoval}
              </button>
              <button type="button" className="button button-secondary" disabled={writing} onClick={() => setConfirming(false)}>
                {T.cancel}
              </button>
            </>
          )}
        </div>
        <StatusText id="voice-api-key-status">{status}</StatusText>
        <ErrorLine id="voice-api-key-failure" message={error} />
      </form>
    </SettingsSection>
  );
}

function MicrophoneSection({ inputDeviceId, onChange }: { inputDeviceId: string | null; onChange: (id: string | null) => void }) {
  const devices = useInputDevices();
  const chosen = inputDeviceId === null || inputDeviceId === "" ? null : (devices.find((d) => d.deviceId === inputDeviceId) ?? null);
  const virtual = devices.filter((device) => device.isLikelyVirtual);
  const options = [{ value: "", label: T.systemDefault }, ...devices.map((device: InputDevice) => ({ value: device.deviceId, label: device.label }))];
  return (
    <SettingsSection titleId="voice-input-device-title" title={T.microphoneTitle}>
      <SelectField id="voice-input-device" label={T.inputDevice} help={T.inputDeviceHelp}>
        <ListboxSelect
          id="voice-input-device"
          value={inputDeviceId ?? ""}
          options={options}
          accessibleName={T.inputDevice}
          describedById="voice-input-device-help"
          onChange={(value) => onChange(value === "" ? null : value)}
        />
      </SelectField>
      {chosen?.isLikelyVirtual === true && (
        <p className="settings-notice" data-tone="warn" role="alert">
          {T.chosenVirtual}
        </p>
      )}
      {(inputDeviceId === null || inputDeviceId === "") && virtual.length > 0 && (
        <p className="settings-notice" data-tone="warn" role="status">
          {T.someVirtual(virtual.map((device) => device.label).join(", "))}
        </p>
      )}
      <MicrophoneTest inputDeviceId={inputDeviceId} />
    </SettingsSection>
  );
}

/** "Testar microfone": opens the chosen input for five seconds and shows its level. */
function MicrophoneTest({ inputDeviceId }: { inputDeviceId: string | null }) {
  const [testing, setTesting] = useState(false);
  const [level, setLevel] = useState(0);
  const [outcome, setOutcome] = useState<MicrophoneTestOutcome | null>(null);
  const stopRun = useRef<(() => void) | null>(null);

  // Leaving the page ends a test in progress.
  useEffect(() => () => stopRun.current?.(), []);

  const run = async () => {
    setTesting(true);
    setOutcome(null);
    let stream: MediaStream;
    try {
      stream = await openMicrophone(inputDeviceId);
    } catch {
      setOutcome({ kind: "failed", message: T.testOpenFailed });
      setTesting(false);
      return;
    }
    const meter = LevelMeter.attach(stream, setLevel);
    const label = stream.getAudioTracks()[0]?.label ?? "";
    const ended = await new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => resolve(true), MICROPHONE_TEST_MS);
      stopRun.current = () => {
        clearTimeout(timer);
        resolve(false);
      };
    });
    stopRun.current = null;
    const reading = meter?.close() ?? null;
    stopTracks(stream);
    setLevel(0);
    setTesting(false);
    if (ended) setOutcome(microphoneTestOutcome(reading, label));
  };

  const percent = levelPercent(level);
  return (
    <div className="settings-field">
      <div className="voice-test-row">
        <button type="button" className="button button-secondary" disabled={testing} onClick={() => void run()}>
          {testing ? T.testing : T.testMicrophone}
        </button>
        <span className="voice-meter" role="meter" aria-label={T.testMeter} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
          <span className="voice-meter-fill" style={{ width: `${percent}%` }} />
        </span>
      </div>
      <p className="help">{T.testNote}</p>
      <StatusText id="voice-microphone-test-status">{outcome?.kind === "captured" ? outcome.message : ""}</StatusText>
      {outcome !== null && outcome.kind !== "captured" && (
        <p className="settings-notice" data-tone="error" role="alert">
          {outcome.message}
        </p>
      )}
    </div>
  );
}

/** "Tecla": the dictation key, and its capture after "Alterar tecla". */
function HotkeyField({ hotkey, onChange }: { hotkey: Hotkey; onChange: (hotkey: Hotkey) => void }) {
  const [capturing, setCapturing] = useState(false);
  const chosen = useEffectEvent((next: Hotkey) => {
    setCapturing(false);
    onChange(next);
  });

  useEffect(() => {
    if (!capturing) return;
    // A modifier pressed alone becomes the hotkey when that same key is released.
    let pendingModifier: string | null = null;
    const take = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
    };
    const down = (event: KeyboardEvent) => {
      take(event);
      if (event.key === "Escape") {
        setCapturing(false);
        return;
      }
      if (event.repeat) return;
      if (isModifierCode(event.code)) {
        pendingModifier = event.code;
        return;
      }
      chosen(normaliseHotkey(event));
    };
    const up = (event: KeyboardEvent) => {
      take(event);
      if (pendingModifier !== null && event.code === pendingModifier) chosen(normaliseHotkey(event));
    };
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
    };
  }, [capturing]);

  return (
    <fieldset className="settings-fieldset">
      <legend className="settings-caps">{T.hotkey}</legend>
      <div className="voice-hotkey-row">
        <span className="voice-hotkey" data-capturing={capturing ? "true" : "false"} aria-live="polite" aria-describedby="voice-hotkey-help">
          {capturing ? T.pressHotkey : hotkeyLabel(hotkey)}
        </span>
        <button type="button" className="button button-secondary button-small" onClick={() => setCapturing((now) => !now)}>
          {capturing ? T.cancel : T.changeHotkey}
        </button>
      </div>
      <p id="voice-hotkey-help" className="help">
        {T.hotkeyHelp}
      </p>
    </fieldset>
  );
}
