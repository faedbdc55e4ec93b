// The baseline for the link benchmark: answers every length-prefixed request on standard input with a
// small response, doing per frame what any core must (parse the request, build and serialize the
// answer, write one frame), and nothing else. It frames with the stand-in core's own reader and encoder,
// so the two Node sides differ only in the stand-in's dispatch, and the ratio measures the shell.
import { FrameReader, encodeFrame } from '../../standin-core/link.mjs';

const answer = { state: 'entitled' };
const reader = new FrameReader(
  (payload) => {
    const request = JSON.parse(payload.toString('utf8'));
    process.stdout.write(encodeFrame(JSON.stringify({ kind: 'response', id: request.id, ok: true, result: answer })));
  },
  () => process.exit(0),
);
process.stdin.on('data', (chunk) => reader.push(chunk));
process.stdin.on('end', () => reader.end());
