// The panels' tasks and reports, fed by the terminals the stand-in runs: a subagent that a stand-in
// workstation starts gets a task record saying what its terminal runs, and a terminal that reports with
// "travik-ctl done --report …" gets that report (the control endpoint marks it done, so it turns idle). The
// pages read the records with "panel-task:list" {workstationId} and hear every change as the broadcast
// "panel-task:changed" {workstationId, panel}, which is what the conductor rail and the office show.
//
// `core.panelTasks`: `assign(terminal, task)` and `report(terminalId, text)`, `terminal` being
// {id, name, workstationId}.

import { serveChannel } from './ipc.mjs';

const LINE_LIMIT = 120;

/** A record's {line, full}: the first line of the text, cut to a short line, and the whole text. */
function workText(text) {
  const full = String(text).trim();
  const first = full.split('\n', 1)[0].trim();
  const chars = [...first];
  return { line: chars.length > LINE_LIMIT ? `${chars.slice(0, LINE_LIMIT - 1).join('').trimEnd()}…` : first, full };
}

export function register(core) {
  // Terminal id to {workstationId, panel}, in the order the records were made.
  const records = new Map();
  const terminals = new Map();

  core.eventHooks.push((message) => {
    const descriptor = message.channel === 'terminal.status' ? message.payload?.descriptor : null;
    if (descriptor && typeof descriptor.id === 'string') terminals.set(descriptor.id, descriptor);
  });

  const publish = (terminalId) => {
    const { workstationId, panel } = records.get(terminalId);
    core.link?.call('ui.broadcast', { channel: 'panel-task:changed', payload: { workstationId, panel } });
  };
  const recordOf = (terminal) => {
    if (!records.has(terminal.id)) {
      records.set(terminal.id, {
        workstationId: terminal.workstationId,
        panel: { panelId: `panel-${terminal.id}`, terminalId: terminal.id, panelName: terminal.name, task: null, report: null },
      });
    }
    return records.get(terminal.id);
  };

  core.panelTasks = {
    assign(terminal, task) {
      if (typeof terminal?.workstationId !== 'string') return;
      recordOf(terminal).panel.task = workText(task);
      publish(terminal.id);
    },
    report(terminalId, text) {
      const terminal = terminals.get(terminalId);
      if (typeof terminal?.workstationId !== 'string') return;
      recordOf(terminal).panel.report = workText(text);
      publish(terminalId);
    },
  };

  serveChannel(core, 'panel-task:list', async (args) => {
    const workstationId = Array.isArray(args) ? args[0]?.workstationId : undefined;
    return [...records.values()].filter((r) => r.workstationId === workstationId).map((r) => structuredClone(r.panel));
  });
}
