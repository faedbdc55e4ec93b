// The record of what the stand-in core saw and did: one JSON object per line in the file named by
// TRAVIK_STANDIN_LOG (nothing is recorded without it). Lines are appended synchronously, so the record
// is complete up to the moment the process is killed.

import { appendFileSync } from 'node:fs';

export class Recorder {
  constructor(path) {
    this.path = path || null;
    this.seq = 0;
    this.started = Date.now();
  }

  // Whether entries are kept; callers skip building an entry that would be dropped.
  get enabled() {
    return this.path !== null;
  }

  record(entry) {
    if (!this.path) return;
    const line = JSON.stringify({ seq: ++this.seq, ms: Date.now() - this.started, pid: process.pid, ...entry });
    try {
      appendFileSync(this.path, line + '\n');
    } catch {
      // A record that cannot be written is lost; the core goes on.
    }
  }
}
