// The stand-in of the core's control endpoint: the loopback HTTP/1.1 server that travik-ctl posts to.
//
// It speaks the endpoint's rules strictly: one request per connection (POST /control with a
// content-length body), one answer, then the connection is closed. The token in "x-travik-token" is
// checked before the body is looked at. A raw TCP server is used rather than node:http so that the
// replies the client must survive (broken framing, a hang, a connection left open, a reset) can be served
// exactly.
//
// startControlEndpoint(options) -> Promise<{ port, close(), requests }>
//   options.host      address to listen on (default "127.0.0.1")
//   options.port      port (default 0: chosen by the system)
//   options.authorize (token) => boolean; or options.tokens, an array of accepted tokens
//   options.handle    async (request) => reply; request = { body (parsed JSON), token, head, bodyText }
//   options.logPath   when given, every request is appended there as one JSON line before it is answered
//
// A reply is an object:
//   { json: value, status?: number }       the value as the JSON body, content-length framed
//   { body: "text", status?: number }      a body text as it stands, content-length framed
//   { raw: "text" } or { rawHex: "..." }   these bytes exactly, then the connection is closed
//   { hang: true }                         no answer; the connection stays open until close()
//   { leaveOpen: true, ...reply }          the reply, then the connection stays open
//   { reset: true }                        the connection is reset without an answer
import fs from 'node:fs';
import net from 'node:net';
import crypto from 'node:crypto';

const MAX_HEAD_BYTES = 64 * 1024;
const MAX_BODY_BYTES = 16 * 1024 * 1024;

const REASONS = { 200: 'OK', 400: 'Bad Request', 401: 'Unauthorized', 404: 'Not Found', 405: 'Method Not Allowed',
  411: 'Length Required', 413: 'Payload Too Large', 431: 'Request Header Fields Too Large', 500: 'Internal Server Error' };

function tokenMatcher(options) {
  if (typeof options.authorize === 'function') return options.authorize;
  const accepted = (options.tokens ?? []).map((t) => Buffer.from(String(t)));
  return (token) => {
    const given = Buffer.from(token ?? '');
    // Compare in constant time, so that a caller cannot learn a token from how long a refusal takes.
    return accepted.some((a) => a.length === given.length && crypto.timingSafeEqual(a, given));
  };
}

function jsonReply(status, value) {
  return { status, json: value };
}

function encodeReply(reply) {
  if (reply.rawHex !== undefined) return Buffer.from(reply.rawHex, 'hex');
  if (reply.raw !== undefined) return Buffer.from(reply.raw, 'utf8');
  const status = reply.status ?? 200;
  const body = Buffer.from(reply.body !== undefined ? reply.body : JSON.stringify(reply.json ?? null), 'utf8');
  const head = `HTTP/1.1 ${status} ${REASONS[status] ?? 'Status'}\r\ncontent-type: application/json\r\n` +
    `content-length: ${body.length}\r\nconnection: close\r\n\r\n`;
  return Buffer.concat([Buffer.from(head, 'latin1'), body]);
}

// Reads one request from the bytes received so far: null while incomplete, else the parsed request or an
// error reply.
function readRequest(buffer) {
  const headEnd = buffer.indexOf('\r\n\r\n');
  if (headEnd < 0) {
    return buffer.length > MAX_HEAD_BYTES ? { error: jsonReply(431, { ok: false, error: 'request head too large' }) } : null;
  }
  const headText = buffer.subarray(0, headEnd).toString('utf8');
  const head = headText.split('\r\n');
  const [method, target, version] = head[0].split(' ');
  const headers = new Map();
  for (const line of head.slice(1)) {
    const colon = line.indexOf(':');
    if (colon <= 0) return { error: jsonReply(400, { ok: false, error: 'malformed header line' }), head };
    const name = line.slice(0, colon).trim().toLowerCase();
    if (headers.has(name)) return { error: jsonReply(400, { ok: false, error: `repeated header ${name}` }), head };
    headers.set(name, line.slice(colon + 1).trim());
  }
  if (version !== 'HTTP/1.1') return { error: jsonReply(400, { ok: false, error: 'HTTP/1.1 only' }), head };
  if (target !== '/control') return { error: jsonReply(404, { ok: false, error: 'not found' }), head };
  if (method !== 'POST') return { error: jsonReply(405, { ok: false, error: 'POST only' }), head };
  const lengthText = headers.get('content-length');
  if (lengthText === undefined || !/^[0-9]+$/.test(lengthText)) {
    return { error: jsonReply(411, { ok: false, error: 'content-length required' }), head };
  }
  const length = Number(lengthText);
  if (length > MAX_BODY_BYTES) return { error: jsonReply(413, { ok: false, error: 'body too large' }), head };
  const bodyStart = headEnd + 4;
  if (buffer.length < bodyStart + length) return null;
  return {
    head,
    headers,
    bodyText: buffer.subarray(bodyStart, bodyStart + length).toString('utf8'),
    extraBytes: buffer.length - bodyStart - length,
  };
}

export async function startControlEndpoint(options = {}) {
  const authorize = tokenMatcher(options);
  const handle = options.handle ?? (() => ({ json: { ok: false, error: 'this endpoint serves no command' } }));
  const requests = [];
  const sockets = new Set();

  const log = (entry) => {
    requests.push(entry);
    if (options.logPath) fs.appendFileSync(options.logPath, JSON.stringify(entry) + '\n');
  };

  const answer = async (socket, request) => {
    const token = request.headers.get('x-travik-token');
    if (!authorize(token)) return jsonReply(401, { ok: false, error: 'bad token' });
    let body;
    try {
      body = JSON.parse(request.bodyText);
    } catch {
      return jsonReply(400, { ok: false, error: 'the request body is not JSON' });
    }
    try {
      return (await handle({ body, token, head: request.head, bodyText: request.bodyText })) ??
        jsonReply(500, { ok: false, error: 'no reply' });
    } catch (error) {
      return jsonReply(500, { ok: false, error: String(error?.message ?? error) });
    }
  };

  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let buffer = Buffer.alloc(0);
    let taken = false;
    socket.on('data', async (chunk) => {
      if (taken) return;  // one request per connection: anything after it is not read
      buffer = Buffer.concat([buffer, chunk]);
      const request = readRequest(buffer);
      if (request === null) return;
      taken = true;
      let reply;
      if (request.error) {
        log({ head: request.head ?? [], body: null, refused: request.error.json.error });
        reply = request.error;
      } else {
        log({ head: request.head, body: request.bodyText, ...(request.extraBytes ? { extraBytes: request.extraBytes } : {}) });
        reply = await answer(socket, request);
      }
      if (reply.reset) {
        socket.resetAndDestroy();
        return;
      }
      if (reply.hang) return;
      socket.write(encodeReply(reply));
      if (!reply.leaveOpen) socket.end();
    });
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, options.host ?? '127.0.0.1', resolve);
  });

  return {
    port: server.address().port,
    requests,
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(() => resolve());
    }),
  };
}
