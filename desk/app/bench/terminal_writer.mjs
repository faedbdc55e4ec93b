// The program the terminal view benchmark runs in a terminal of travik-desk. For each run it waits for a
// "g" on its input (raw mode, so nothing is echoed), writes the payload to the terminal, then asks the
// terminal where its cursor is (ESC [ 6 n) and waits for the answer: the emulator in the page answers only
// once it has parsed everything before the question, so the time until then covers the whole road from
// this program into the terminal view. Each run appends {"bytes", "ms"} to the result file.
//
// Usage: node terminal_writer.mjs <payload script> <result file> <bytes> <runs>

import { appendFileSync, readFileSync } from 'node:fs';
import vm from 'node:vm';

const [payloadScript, resultFile, bytes, runs] = process.argv.slice(2);
vm.runInThisContext(readFileSync(payloadScript, 'utf8'));
const { chunks, totalBytes } = benchPayload(Number(bytes), 65536);
const buffers = chunks.map((chunk) => Buffer.from(chunk, 'utf8'));

process.stdin.setRawMode(true);
let input = '';
let waiter = null;
process.stdin.on('data', (data) => {
  input += data.toString('latin1');
  waiter?.();
});
const until = (test) =>
  new Promise((resolve) => {
    const check = () => {
      if (!test()) return;
      waiter = null;
      resolve();
    };
    waiter = check;
    check();
  });
const write = (buffer) => new Promise((resolve) => (process.stdout.write(buffer) ? resolve() : process.stdout.once('drain', resolve)));

for (let run = 0; run < Number(runs); run++) {
  await until(() => input.includes('g'));
  input = '';
  const started = process.hrtime.bigint();
  for (const buffer of buffers) await write(buffer);
  await write('\u001b[6n');
  await until(() => /\u001b\[\d+;\d+R/.test(input));
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  input = '';
  appendFileSync(resultFile, `${JSON.stringify({ bytes: totalBytes, ms })}\n`);
}
// The terminal stays open; the benchmark ends the program.
setInterval(() => {}, 1 << 30);
