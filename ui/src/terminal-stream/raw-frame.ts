/**
 * The binary form of a stream item (version 1). The shell sends JSON items only; the client still accepts
 * this form. Integers are little-endian; an 18-byte header is followed by the terminal id, the workstation id
 * and the payload.
 */

export const RAW_FRAME_HEADER_BYTES = 18;

// The kinds by their byte, which counts from 1.
const KINDS = ["data", "exited", "removed"] as const;

export type RawFrameKind = (typeof KINDS)[number];

export interface RawFrame {
  kind: RawFrameKind;
  terminalId: string;
  workstationId?: string;
  offset: number;
  payload: Uint8Array;
}

export class RawFrameError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "RawFrameError";
  }
}

const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

function decodeStrict(bytes: Uint8Array, what: string): string {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    throw new RawFrameError(`${what} bytes are not valid UTF-8`);
  }
}

/** Views an array buffer or any typed array as bytes, without copying. */
export function asBytes(value: ArrayBuffer | ArrayBufferView): Uint8Array {
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
}

/** True for the values the client decodes as raw frames. */
export function isByteBuffer(value: unknown): value is ArrayBuffer | ArrayBufferView {
  return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
}

/** Decodes one raw frame; every check failure raises a `RawFrameError` naming the numbers involved. */
export function decodeRawFrame(bytes: Uint8Array): RawFrame {
  const size = bytes.byteLength;
  if (size < RAW_FRAME_HEADER_BYTES) {
    throw new RawFrameError(`frame needs ${RAW_FRAME_HEADER_BYTES} bytes but only ${size} arrived`);
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, size);
  const version = view.getUint8(0);
  if (version !== 1) throw new RawFrameError(`unsupported raw frame version ${version}`);
  const kindByte = view.getUint8(1);
  const kind = KINDS[kindByte - 1];
  if (kind === undefined) throw new RawFrameError(`unknown raw frame kind ${kindByte}`);
  const terminalIdLength = view.getUint16(2, true);
  const workstationIdLength = view.getUint16(4, true);
  const offset = view.getBigUint64(6, true);
  if (offset > BigInt(Number.MAX_SAFE_INTEGER)) {
    throw new RawFrameError(`offset ${offset} exceeds the safe integer range`);
  }
  const payloadLength = view.getUint32(14, true);
  const total = RAW_FRAME_HEADER_BYTES + terminalIdLength + workstationIdLength + payloadLength;
  if (size < total) throw new RawFrameError(`frame needs ${total} bytes but only ${size} arrived`);
  if (size > total) throw new RawFrameError(`frame ends at byte ${total} but the buffer has ${size}`);

  let at = RAW_FRAME_HEADER_BYTES;
  const terminalId = decodeStrict(bytes.subarray(at, at + terminalIdLength), "terminalId");
  at += terminalIdLength;
  const frame: RawFrame = { kind, terminalId, offset: Number(offset), payload: new Uint8Array(0) };
  if (workstationIdLength !== 0) {
    frame.workstationId = decodeStrict(bytes.subarray(at, at + workstationIdLength), "workstationId");
  }
  at += workstationIdLength;
  frame.payload = bytes.subarray(at, at + payloadLength);
  return frame;
}

/** Builds a raw frame; the inverse of `decodeRawFrame`, used by tests and tools. */
export function encodeRawFrame(frame: {
  kind: RawFrameKind;
  terminalId: string;
  workstationId?: string;
  offset: number;
  payload?: Uint8Array;
}): Uint8Array {
  const encoder = new TextEncoder();
  const terminalId = encoder.encode(frame.terminalId);
  const workstationId = encoder.encode(frame.workstationId ?? "");
  const payload = frame.payload ?? new Uint8Array(0);
  const bytes = new Uint8Array(RAW_FRAME_HEADER_BYTES + terminalId.length + workstationId.length + payload.length);
  const view = new DataView(bytes.buffer);
  view.setUint8(0, 1);
  view.setUint8(1, KINDS.indexOf(frame.kind) + 1);
  view.setUint16(2, terminalId.length, true);
  view.setUint16(4, workstationId.length, true);
  view.setBigUint64(6, BigInt(frame.offset), true);
  view.setUint32(14, payload.length, true);
  bytes.set(terminalId, RAW_FRAME_HEADER_BYTES);
  bytes.set(workstationId, RAW_FRAME_HEADER_BYTES + terminalId.length);
  bytes.set(payload, RAW_FRAME_HEADER_BYTES + terminalId.length + workstationId.length);
  return bytes;
}
