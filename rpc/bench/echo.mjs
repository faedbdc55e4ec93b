// The baseline for the link benchmark: echoes every length-prefixed frame on standard input back to
// standard output unchanged, with no JSON work, so the benchmark can set the link's cost against the
// pipes' and Node's own.
let pending = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
  const out = [];
  while (pending.length >= 4) {
    const len = pending.readUInt32BE(0);
    if (pending.length < 4 + len) break;
    out.push(pending.subarray(0, 4 + len));
    pending = pending.subarray(4 + len);
  }
  if (out.length) process.stdout.write(out.length === 1 ? out[0] : Buffer.concat(out));
});
process.stdin.on('end', () => process.exit(0));
