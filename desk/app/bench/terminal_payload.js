// The output the terminal view benchmark streams: lines an agent's terminal typically prints (a counter,
// coloured paths, a check mark, words, a little non-ASCII text), made the same way in Node and in the page.
// Plain script (no module syntax): both sides evaluate this text and call benchPayload.
function benchPayload(totalBytes, chunkBytes) {
  const words = ['compiled', 'checked', 'linted', 'tested', 'cached', 'skipped', 'olá', 'função', 'açaí'];
  const encoder = new TextEncoder();
  const chunks = [];
  let chunk = '';
  let chunkSize = 0;
  let total = 0;
  for (let i = 0; total < totalBytes; i++) {
    const colour = 31 + (i % 6);
    const line =
      `${String(i).padStart(7, ' ')} \u2502 \u001b[${colour}msrc/feature_${i % 97}/module_${i % 13}.ts\u001b[0m: ` +
      `\u001b[32m\u2713\u001b[0m ${words[i % words.length]} ${(i * 7919) % 100000} bytes in ${i % 250} ms ` +
      `${words[(i * 3) % words.length]} ${'.'.repeat(i % 23)}\r\n`;
    const size = encoder.encode(line).length;
    chunk += line;
    chunkSize += size;
    total += size;
    if (chunkSize >= chunkBytes) {
      chunks.push(chunk);
      chunk = '';
      chunkSize = 0;
    }
  }
  if (chunk !== '') chunks.push(chunk);
  return { chunks, totalBytes: total };
}
