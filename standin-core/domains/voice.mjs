// The voice commands: the settings and the Groq key's presence, kept for the life of the process, and a
// transcription that answers from a fixture instead of calling the speech service. The settings start from
// the fixture of "voice:get-settings" and change with the page's writes, which are checked key by key; a typed
// key is never kept, only the fact that one is stored. "voice:transcribe" checks that the audio is standard
// base64 of at most 18 MiB in one of the accepted formats, and answers the fixture of "voice:transcribe" (or
// the scenario's "voice" object, {"transcription": {...}}). With no key stored it answers a failed outcome,
// as the real core would.
//
// Record: {"event": "voice", "action": "transcribe", "mimeType", "bytes", "container"} for each
// transcription, "container" being what the audio's first bytes say it is ("mp4", "webm", "ogg", "wav",
// "mpeg" or "unknown"); the audio itself is not recorded again.

import { RpcError } from '../link.mjs';
import { fixtureSeed, serveChannel } from './ipc.mjs';

const MIME_TYPES = ['audio/webm', 'audio/ogg', 'audio/mp4', 'audio/mpeg', 'audio/wav'];
const MODELS = ['whisper-large-v3', 'whisper-large-v3-turbo'];
const LANGUAGES = ['pt', 'en', 'es', 'fr', 'de', 'it', 'ja', 'zh'];
const LARGEST_AUDIO = 18 * 1024 * 1024;
const KEY_LIMIT = 400;
const VOCABULARY_LIMIT = 1000;

const DEFAULT_SETTINGS = {
  enabled: true,
  inputDeviceId: null,
  mode: 'dictate',
  model: 'whisper-large-v3-turbo',
  spokenLanguage: 'pt',
  replyLanguage: 'spoken',
  captureMode: 'hold',
  hotkey: { code: 'AltRight', alt: false, control: false, meta: false, shift: false },
  submitOnInsert: true,
  vocabularyPrompt: '',
};
const NO_KEY = { outcome: 'failed', message: 'Falta a chave da Groq: guarde uma em Configurações > Voz.', panelText: '' };

function invalid(message) {
  return new RpcError('invalid-request', message);
}

const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const oneOf = (value, allowed, what) => {
  if (!allowed.includes(value)) throw invalid(`${what} must be one of ${allowed.join(', ')}`);
  return value;
};
const flag = (value, what) => {
  if (typeof value !== 'boolean') throw invalid(`${what} must be true or false`);
  return value;
};

/** The settings a page wrote, checked key by key; keys the stand-in does not know are kept as they came. */
function checkedSettings(value) {
  if (!isRecord(value)) throw invalid('settings must be an object');
  const { hotkey } = value;
  if (!isRecord(hotkey) || typeof hotkey.code !== 'string' || hotkey.code === '') throw invalid('hotkey needs a code');
  for (const name of ['alt', 'control', 'meta', 'shift']) flag(hotkey[name], `hotkey.${name}`);
  if (value.inputDeviceId !== null && typeof value.inputDeviceId !== 'string') throw invalid('inputDeviceId must be a text or null');
  if (typeof value.vocabularyPrompt !== 'string' || [...value.vocabularyPrompt].length > VOCABULARY_LIMIT) {
    throw invalid(`vocabularyPrompt must be a text of at most ${VOCABULARY_LIMIT} characters`);
  }
  flag(value.enabled, 'enabled');
  flag(value.submitOnInsert, 'submitOnInsert');
  oneOf(value.mode, ['dictate', 'translate'], 'mode');
  oneOf(value.model, MODELS, 'model');
  oneOf(value.spokenLanguage, LANGUAGES, 'spokenLanguage');
  oneOf(value.replyLanguage, ['spoken', 'english'], 'replyLanguage');
  oneOf(value.captureMode, ['hold', 'toggle'], 'captureMode');
  return structuredClone(value);
}

/** The bytes of standard base64 (no data-URL header, padding included), or null when it is not that. */
function decodeBase64(text) {
  if (typeof text !== 'string' || text.length === 0 || text.length % 4 !== 0 || !/^[A-Za-z0-9+/]+={0,2}$/.test(text)) return null;
  return Buffer.from(text, 'base64');
}

function containerOf(bytes) {
  const ascii = (from, to) => bytes.subarray(from, to).toString('latin1');
  if (ascii(4, 8) === 'ftyp') return 'mp4';
  if (bytes.readUInt32BE(0) === 0x1a45dfa3) return 'webm';
  if (ascii(0, 4) === 'OggS') return 'ogg';
  if (ascii(0, 4) === 'RIFF' && ascii(8, 12) === 'WAVE') return 'wav';
  if (ascii(0, 3) === 'ID3' || (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0)) return 'mpeg';
  return 'unknown';
}

export function register(core) {
  const options = core.scenario.voice ?? {};
  let snapshot = null;
  const current = () => {
    if (snapshot === null) {
      const seeded = fixtureSeed(core, 'voice_get_settings', null);
      snapshot = isRecord(seeded)
        ? { settings: seeded.settings ?? DEFAULT_SETTINGS, apiKeyStored: seeded.apiKeyStored === true, encryptionAvailable: seeded.encryptionAvailable !== false }
        : { settings: structuredClone(DEFAULT_SETTINGS), apiKeyStored: false, encryptionAvailable: true };
    }
    return snapshot;
  };
  const answer = () => structuredClone(current());
  const request = (args) => (Array.isArray(args) && isRecord(args[0]) ? args[0] : {});
  const on = (channel, handler) => serveChannel(core, channel, handler);

  on('voice:get-settings', async () => answer());
  on('voice:set-settings', async (args) => {
    current().settings = checkedSettings(request(args).settings);
    return answer();
  });
  on('voice:set-api-key', async (args) => {
    const key = request(args).apiKey;
    if (typeof key !== 'string' || key.trim() === '' || key.length > KEY_LIMIT) {
      throw invalid(`apiKey must be a text of 1 to ${KEY_LIMIT} characters`);
    }
    current().apiKeyStored = true;
    return answer();
  });
  on('voice:delete-api-key', async () => {
    current().apiKeyStored = false;
    return answer();
  });
  on('voice:transcribe', async (args) => {
    const { audioBase64, mimeType } = request(args);
    oneOf(mimeType, MIME_TYPES, 'mimeType');
    const audio = decodeBase64(audioBase64);
    if (audio === null) throw invalid('audioBase64 must be standard base64 without a data-URL header');
    if (audio.length > LARGEST_AUDIO) throw invalid(`the audio is larger than ${LARGEST_AUDIO} bytes`);
    core.log.record({ event: 'voice', action: 'transcribe', mimeType, bytes: audio.length, container: audio.length >= 12 ? containerOf(audio) : 'unknown' });
    if (!current().apiKeyStored) return { ...NO_KEY };
    return options.transcription ?? fixtureSeed(core, 'voice_transcribe', { outcome: 'transcribed', message: '', panelText: '' });
  });
}
