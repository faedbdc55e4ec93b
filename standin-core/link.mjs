// The link with the shell: length-prefixed frames (4-byte big-endian length, then one JSON message) on
// standard input and output, and the request/response/event multiplexing on top of them.
//
// The shell writes object keys of a message in a fixed order; this side only needs valid JSON, so it
// writes with JSON.stringify and reads with JSON.parse.

import { Buffer } from 'node:buffer';

export class FrameReader {
  constructor(onFrame, onEnd) {
    this.pending = Buffer.alloc(0);
    this.onFrame = onFrame;
    this.onEnd = onEnd;
  }

  push(chunk) {
    this.pending = this.pending.length ? Buffer.concat([this.pending, chunk]) : chunk;
    while (this.pending.length >= 4) {
      const len = this.pending.readUInt32BE(0);
      if (this.pending.length < 4 + len) break;
      const payload = this.pending.subarray(4, 4 + len);
      this.pending = this.pending.subarray(4 + len);
      this.onFrame(payload);
    }
  }

  end() {
    this.onEnd(this.pending.length === 0 ? 'clean' : 'truncated');
  }
}

// One buffer per frame, the text encoded straight into it after its prefix.
export function encodeFrame(payload) {
  if (Buffer.isBuffer(payload)) {
    const frame = Buffer.allocUnsafe(4 + payload.length);
    frame.writeUInt32BE(payload.length, 0);
    payload.copy(frame, 4);
    return frame;
  }
  const length = Buffer.byteLength(payload, 'utf8');
  const frame = Buffer.allocUnsafe(4 + length);
  frame.writeUInt32BE(length, 0);
  frame.write(payload, 4, 'utf8');
  return frame;
}

// One link over a readable and a writable stream. `handlers` maps a method to an async function
// (params, link) giving the result; a thrown `RpcError` becomes an error answer.
export class Link {
  constructor({ input, output, log }) {
    this.input = input;
    this.output = output;
    this.log = log;
    this.nextId = 1;
    this.waiting = new Map();
    this.requestHandler = null;
    this.eventHandler = null;
    this.onClose = [];
    this.closed = false;
  }

  // Starts routing frames; `firstFrame` (a Buffer) is a frame the hello exchange already read past.
  start(reader, requestHandler) {
    this.requestHandler = requestHandler;
    reader.onFrame = (payload) => this.route(payload);
    reader.onEnd = (how) => this.close(`input ended (${how})`);
  }

  sendRaw(payload) {
    if (this.closed) return false;
    try {
      this.output.write(encodeFrame(payload));
      return true;
    } catch (error) {
      this.log.record({ event: 'write-failed', error: String(error) });
      return false;
    }
  }

  send(message) {
    const text = JSON.stringify(message);
    // The record's entries are built only when something is recorded: they cost as much as the frame.
    if (this.log.enabled) this.log.record({ event: 'sent', ...summarize(message) });
    return this.sendRaw(text);
  }

  // Calls a method of the shell; resolves with the whole response message (or null when the link ends).
  call(method, params) {
    const id = this.nextId++;
    const answer = new Promise((resolve) => this.waiting.set(id, { method, resolve }));
    this.send({ kind: 'request', id, method, params });
    return answer;
  }

  emit(channel, payload) {
    this.send({ kind: 'event', channel, payload });
  }

  route(payload) {
    let message;
    try {
      message = JSON.parse(payload.toString('utf8'));
    } catch (error) {
      this.log.record({ event: 'undecodable', error: String(error) });
      return;
    }
    if (this.log.enabled) this.log.record({ event: 'received', ...message });
    if (message.kind === 'response') {
      const waiter = this.waiting.get(message.id);
      if (waiter) {
        this.waiting.delete(message.id);
        if (this.log.enabled) {
          this.log.record({ event: 'answer', method: waiter.method, id: message.id, ok: message.ok,
            result: message.result, error: message.error });
        }
        waiter.resolve(message);
      }
    } else if (message.kind === 'request') {
      this.requestHandler?.(message);
    } else if (message.kind === 'event') {
      // Events from the shell are recorded above; domains may watch them too.
      this.eventHandler?.(message);
    }
  }

  close(reason) {
    if (this.closed) return;
    this.closed = true;
    this.log.record({ event: 'link-closed', reason });
    for (const [, waiter] of this.waiting) waiter.resolve(null);
    this.waiting.clear();
    for (const fn of this.onClose) fn(reason);
  }
}

export class RpcError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

function summarize(message) {
  const { kind, id, method, channel, ok, version, code } = message;
  const out = { kind };
  for (const [k, v] of Object.entries({ id, method, channel, ok, version, code })) {
    if (v !== undefined) out[k] = v;
  }
  return out;
}
