// Replies from a scenario: a fixed script of answers per command, for tests.
//
// A scenario is { "replies": { key: [reply, ...] } }. The key of a request is its "command", or
// "command/phase" when the request carries a "phase" (the image and video chains: "image/plan",
// "video/api-poll", ...). Each key's replies are given out in order; once they run out, the last one is
// given again. A request whose key has no replies is refused with a clear error.
//
// Besides the reply forms of endpoint.mjs, a scenario reply may carry:
//   writeFile: { path, content }   a file written before the answer is sent
//   writeOutput: false             for an "api-poll" answered with status "succeeded": do not write the
//                                  job's file (by default it is written, as the core does, at the "path"
//                                  of the "api-start" request that opened the job, before the answer)
//   output: "text"                 the content of that file (default "stand-in output\n")
import fs from 'node:fs';

export function requestKey(body) {
  const command = body?.command;
  return typeof body?.phase === 'string' ? `${command}/${body.phase}` : String(command);
}

export function scenarioHandler(scenario) {
  const replies = scenario?.replies ?? {};
  const given = new Map();
  const jobs = new Map();

  return async ({ body }) => {
    const key = requestKey(body);
    const list = replies[key];
    if (!Array.isArray(list) || list.length === 0) {
      return { status: 500, json: { ok: false, error: `the stand-in has no reply for ${key}` } };
    }
    const index = given.get(key) ?? 0;
    given.set(key, index + 1);
    const reply = list[Math.min(index, list.length - 1)];

    if (reply.writeFile) fs.writeFileSync(reply.writeFile.path, reply.writeFile.content ?? '');
    if (body.phase === 'api-start' && reply.json?.ok === true && typeof reply.json.jobId === 'string') {
      jobs.set(reply.json.jobId, body.path);
    }
    if (body.phase === 'api-poll' && reply.json?.ok === true && reply.json.status === 'succeeded' &&
        reply.writeOutput !== false) {
      const path = jobs.get(body.jobId);
      if (typeof path === 'string') fs.writeFileSync(path, reply.output ?? 'stand-in output\n');
    }
    return reply;
  };
}
