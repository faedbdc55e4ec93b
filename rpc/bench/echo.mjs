// The baseline for the link benchmark: answers every length-prefixed request on standard input with a
// small response, doing per frame what any core must (parse the request, build and serialize the
// answer, write one frame), and nothing else. The benchmark sets the link's cost against this one.
let pending = Buffer.alloc(0);
const answer = { state: 'entitled' };
process.stdin.on('data', (chunk) => {
  pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
  while (pending.length >= 4) {
    const len = pending.readUInt32BE(0);
    if (pending.length < 4 + len) break;
    const request = JSON.parse(pending.subarray(4, 4 + len).toString('utf8'));
    pending = pending.subarray(4 + len);
    const body = Buffer.from(JSON.stringify({ kind: 'response', id: request.id, ok: true, result: answer }), 'utf8');
    const prefix = Buffer.alloc(4);
    prefix.writeUInt32BE(body.length, 0);
    process.stdout.write(Buffer.concat([prefix, body]));
  }
});
process.stdin.on('end', () => process.exit(0));
