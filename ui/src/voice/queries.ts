import { useQuery, useQueryClient, useSuspenseQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { travik } from "../bridge/access";
import { checked } from "../settings/shared/answers";
import { inputDevices, voiceKeys, voiceSnapshotSchema, type InputDevice, type VoiceSnapshot } from "./model";

/**
 * The cached voice reads the settings page and the dictation indicator share, so that a change made on the
 * page applies to dictation at once.
 */

export function useVoiceSnapshot(): VoiceSnapshot {
  return useSuspenseQuery({
    queryKey: voiceKeys.settings,
    queryFn: () => checked(voiceSnapshotSchema, travik().getVoiceSettings(), "voice_get_settings"),
  }).data;
}

async function listInputDevices(): Promise<InputDevice[]> {
  const media = navigator.mediaDevices;
  if (media === undefined || typeof media.enumerateDevices !== "function") return [];
  try {
    return inputDevices(await media.enumerateDevices());
  } catch {
    return [];
  }
}

/** The microphones the web view lists, read again whenever it reports a change of devices. */
export function useInputDevices(): InputDevice[] {
  const client = useQueryClient();
  useEffect(() => {
    const media = navigator.mediaDevices;
    if (media === undefined) return;
    const changed = () => void client.invalidateQueries({ queryKey: voiceKeys.inputDevices });
    media.addEventListener("devicechange", changed);
    return () => media.removeEventListener("devicechange", changed);
  }, [client]);
  return useQuery({ queryKey: voiceKeys.inputDevices, queryFn: listInputDevices }).data ?? [];
}

/** Forgets every cached voice read, so that the next mount reads them afresh. */
export function useDiscardVoiceReads(): () => void {
  const client = useQueryClient();
  return () => client.removeQueries({ queryKey: voiceKeys.family });
}
