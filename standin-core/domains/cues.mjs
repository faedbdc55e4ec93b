// Requests and events the stand-in core sends to the shell on cue. Each cue of the scenario's "cues" list
// fires once, "after" the link is up ("ready", the default) or after the core answered a method (its
// name), and after "delayMs". It sends either "request": {method, params} (the answer is recorded),
// "event": {channel, payload}, or "flood": {method, params, count} (count requests at once, answers
// recorded).

import { withControlPort } from './control-endpoint.mjs';

export function register(core) {
  const cues = core.scenario.cues;
  if (!cues.length) return;
  const fired = new Set();

  const fire = (cue, index, link) => {
    if (fired.has(index)) return;
    fired.add(index);
    setTimeout(async () => {
      if (cue.request) {
        // A spawn carries the control endpoint's port, so it waits until the endpoint listens.
        if (cue.request.method === 'pty.spawn') await core.control?.ready;
        link.call(cue.request.method, withControlPort(core, cue.request.method, cue.request.params ?? null));
      } else if (cue.event) {
        link.emit(cue.event.channel, cue.event.payload ?? null);
      } else if (cue.flood) {
        for (let i = 0; i < cue.flood.count; i++) link.call(cue.flood.method, cue.flood.params ?? null);
      }
    }, cue.delayMs ?? 0);
  };

  core.readyHooks.push((link) => {
    cues.forEach((cue, index) => {
      if ((cue.after ?? 'ready') === 'ready') fire(cue, index, link);
    });
  });
  core.answeredHooks.push((method, _params, link) => {
    cues.forEach((cue, index) => {
      if (cue.after === method) fire(cue, index, link);
    });
  });
}
