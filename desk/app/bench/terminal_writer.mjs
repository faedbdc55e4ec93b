// The program the terminal view benchmark runs in a terminal of travik-desk. For each run it waits for a
// "g" on its input (raw mode, so nothing is echoed), then writes the payload to the terminal in steps, each
// followed by a question where its cursor is (ESC [ 6 n). The emulator in the page answers a question only
// once it has parsed everything before it, so the time until the last answer covers the whole road from this
// program into the terminal view. The program writes a step only once the answer two steps back has come,
// as a program that follows its terminal does: the emulator always has the next step to parse, and no more
// is under way than the shell keeps queued for a terminal, so every byte reaches the view and the view
// parses the same bytes as the benchmark's baseline. Each run appends {"bytes", "ms"} to the result file.
//
// Usage: node terminal_writer.mjs <payload script> <result file> <bytes> <runs>

import { appendFileSync, readFileSync } from 'node:fs';
import vm from 'node:vm';

// Bytes between two questions: two steps under way stay within the shell's 1 MiB queue per terminal.
const STEP_BYTES = 384 * 1024;

const [payloadScript, resultFile, bytes, runs] = process.argv.slice(2);
vm.runInThisContext(readFileSync(payloadScript, 'utf8'));
const { chunks, totalBytes } = benchPayload(Number(bytes), 65536);
const steps = [];
for (const chunk of chunks) {
  const buffer = Buffer.from(chunk, 'utf8');
  const last = steps.at(-1);
  if (last !== undefined && last.size + buffer.length <= STEP_BYTES) {
    last.buffers.push(buffer);
    last.size += buffer.length;
  } else {
    steps.push({ buffers: [buffer], size: buffer.length });
  }
}

process.stdin.setRawMode(true);
let input = '';
let answers = 0;
let waiter = null;
process.stdin.on('data', (data) => {
  input += data.toString('latin1');
  input = input.replace(/\u001b\[\d+;\d+R/g, () => {
    answers += 1;
    return '';
  });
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
  answers = 0;
  const started = process.hrtime.bigint();
  for (let step = 0; step < steps.length; step++) {
    await until(() => answers >= step - 1);
    for (const buffer of steps[step].buffers) await write(buffer);
    await write('\u001b[6n');
  }
  await until(() => answers >= steps.length);
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  input = '';
  appendFileSync(resultFile, `${JSON.stringify({ bytes: totalBytes, ms })}\n`);
}
// The terminal stays open; the benchmark ends the program.
setInterval(() => {}, 1 << 30);
