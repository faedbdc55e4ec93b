// Drives the page of travik-desk's work window from a test, through WebKit's remote inspector (the program
// runs with WEBKIT_INSPECTOR_HTTP_SERVER set): it evaluates script in the page, the way a person's clicks
// and reads would reach it, and answers with the values.
//
// Usage: node page_driver.mjs <host:port> [<url part>]
// Standard input: one JSON request per line, {"id", "expression"}; the expression may be a promise.
// Standard output: one JSON answer per line, {"id", "value"} or {"id", "error"}; "ready" once a page target
// whose URL holds the url part (default "index.html") is known. A page that reloads is followed to its new
// target; a request made meanwhile waits for it.

import { createInterface } from 'node:readline';

const [address, urlPart = 'index.html'] = process.argv.slice(2);
const say = (message) => process.stdout.write(`${JSON.stringify(message)}\n`);

// The inspector's target list is an HTML page naming each page's socket path. It is asked until the page is
// there: the test bounds the wait (it gives up on a driver that never says "ready").
async function socketPath() {
  for (;;) {
    try {
      const html = await (await fetch(`http://${address}/`)).text();
      for (const row of html.split('<tr>')) {
        const path = row.match(/(\/socket\/\d+\/\d+\/WebPage)/)?.[1];
        if (path !== undefined && row.includes(urlPart)) return path;
      }
    } catch {
      // The program is not listening yet.
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const socket = new WebSocket(`ws://${address}${await socketPath()}`);
let target = null;
let targetWaiters = [];
let outerId = 0;
let innerId = 0;
const pending = new Map();

const targetReady = () => (target !== null ? Promise.resolve(target) : new Promise((resolve) => targetWaiters.push(resolve)));

socket.onmessage = (event) => {
  const message = JSON.parse(event.data);
  if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
    target = message.params.targetInfo.targetId;
    for (const resolve of targetWaiters) resolve(target);
    targetWaiters = [];
    if (!announced) {
      announced = true;
      say({ ready: true });
    }
  } else if (message.method === 'Target.targetDestroyed' && message.params.targetId === target) {
    target = null;
  } else if (message.method === 'Target.dispatchMessageFromTarget') {
    const inner = JSON.parse(message.params.message);
    const resolve = pending.get(inner.id);
    if (resolve !== undefined) {
      pending.delete(inner.id);
      resolve(inner);
    }
  }
};
let announced = false;
socket.onclose = () => process.exit(0);
socket.onerror = () => process.exit(3);

// One protocol call inside the page's target.
async function call(method, params) {
  const targetId = await targetReady();
  const id = ++innerId;
  const answer = new Promise((resolve) => pending.set(id, resolve));
  socket.send(JSON.stringify({
    id: ++outerId,
    method: 'Target.sendMessageToTarget',
    params: { targetId, message: JSON.stringify({ id, method, params }) },
  }));
  const inner = await answer;
  if (inner.error) throw new Error(inner.error.message);
  if (inner.result.wasThrown) throw new Error(inner.result.result.description ?? String(inner.result.result.value));
  return inner.result.result;
}

// The page's value of an expression; a promise is awaited (the inspector does that in a second call).
async function evaluate(expression) {
  const result = await call('Runtime.evaluate', { expression, returnByValue: false, emulateUserGesture: true });
  if (result.objectId === undefined) return result.value ?? null;
  const settled =
    result.className === 'Promise'
      ? await call('Runtime.awaitPromise', { promiseObjectId: result.objectId, returnByValue: true })
      : await call('Runtime.callFunctionOn', { objectId: result.objectId, functionDeclaration: 'function () { return this; }', returnByValue: true });
  return settled.value ?? null;
}

for await (const line of createInterface({ input: process.stdin })) {
  if (line.trim() === '') continue;
  const { id, expression } = JSON.parse(line);
  evaluate(expression).then(
    (value) => say({ id, value }),
    (error) => say({ id, error: String(error.message ?? error) }),
  );
}
socket.close();
