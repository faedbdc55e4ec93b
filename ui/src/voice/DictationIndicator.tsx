import { Suspense, useEffect, useState, useSyncExternalStore } from "react";
import { FailureBoundary } from "../app/FailureBoundary";
import { travik } from "../bridge/access";
import { failureText } from "../settings/shared/answers";
import { startRecording } from "./capture";
import { DictationController, type DictationPorts, type DictationState } from "./dictation";
import { elapsedLabel, isTextField, levelPercent } from "./model";
import { useDiscardVoiceReads, useVoiceSnapshot } from "./queries";
import { voiceTexts as T } from "./texts";
import "./voice.css";

export interface DictationIndicatorProps {
  /** The terminal pane that has the keyboard focus in the view, or null. */
  focusedTerminalId: string | null;
  /** The view is the one shown: only then does the hotkey listen, and leaving the view cancels a recording. */
  active: boolean;
}

const browserPorts: DictationPorts = {
  startRecording,
  transcribe: (request) => travik().transcribeVoice(request),
  sendInput: (terminalId, data) => travik().sendTerminalInput({ terminalId, data }),
  now: () => Date.now(),
};

/**
 * The dictation indicator under a workstation's grid: it listens for the voice hotkey, records, asks for the
 * transcription and types the text into the focused pane, and shows how that goes in a small pill at the
 * bottom right corner of the window. A failure to read the voice settings stays inside it.
 */
export function DictationIndicator(props: DictationIndicatorProps) {
  const discard = useDiscardVoiceReads();
  return (
    <FailureBoundary
      onError={(error) => console.error(T.indicatorConsole, error)}
      fallback={(error, retry) => (
        <div className="voice-indicator voice-indicator-boundary" data-voice-status="failed">
          <p className="voice-indicator-failure" role="alert">
            {failureText(error, T.indicatorLoadFailed)}
          </p>
          <button
            type="button"
            className="button button-secondary button-small"
            onClick={() => {
              discard();
              retry();
            }}
          >
            {T.indicatorRetry}
          </button>
        </div>
      )}
    >
      <Suspense fallback={null}>
        <LiveIndicator {...props} />
      </Suspense>
    </FailureBoundary>
  );
}

function LiveIndicator({ focusedTerminalId, active }: DictationIndicatorProps) {
  const { settings } = useVoiceSnapshot();
  const [controller] = useState(() => new DictationController(browserPorts));
  const listening = active && settings.enabled;

  useEffect(() => controller.setSettings(settings), [controller, settings]);
  useEffect(() => controller.setFocusedTerminal(focusedTerminalId), [controller, focusedTerminalId]);
  // Leaving the view, or the indicator going away, drops a recording in progress.
  useEffect(() => {
    if (!active) controller.cancel();
  }, [controller, active]);
  useEffect(() => () => controller.cancel(), [controller]);

  useEffect(() => {
    if (!listening) return;
    const down = (event: KeyboardEvent) => {
      const taken = controller.keyDown({
        code: event.code,
        key: event.key,
        altKey: event.altKey,
        ctrlKey: event.ctrlKey,
        metaKey: event.metaKey,
        shiftKey: event.shiftKey,
        repeat: event.repeat,
        inTextField: isTextField(event.target),
      });
      if (taken) {
        event.preventDefault();
        event.stopPropagation();
      }
    };
    const up = (event: KeyboardEvent) => controller.keyUp(event.code);
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
    };
  }, [controller, listening]);

  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  return <IndicatorPill state={state} />;
}

function IndicatorPill({ state }: { state: DictationState }) {
  return (
    <div className="voice-indicator" data-voice-status={state.status} hidden={state.status === "idle"}>
      {state.status === "recording" && (
        <>
          <span className="voice-indicator-live">
            <span className="voice-indicator-dot" aria-hidden="true" />
            <span role="status">{T.recording}</span>
          </span>
          <span
            className="voice-indicator-level"
            role="meter"
            aria-label={T.level}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={levelPercent(state.level)}
            title={state.deviceLabel}
          >
            <span className="voice-indicator-level-fill" style={{ width: `${levelPercent(state.level)}%` }} />
          </span>
          <span className="voice-indicator-elapsed">{elapsedLabel(state.elapsedMs)}</span>
          <span className="voice-indicator-device">{state.deviceLabel}</span>
        </>
      )}
      {state.status === "transcribing" && <span role="status">{T.transcribing}</span>}
      {state.status === "failed" && (
        <p className="voice-indicator-failure" role="alert">
          {state.message}
        </p>
      )}
    </div>
  );
}
