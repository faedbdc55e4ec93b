// Runs the renderer failure script against a small stand-in of a page's window and console, scenario by
// scenario, and prints what reached the host object and the previous console error function as one JSON
// object keyed by scenario. Usage: node script_harness.mjs <script.js>
import { readFileSync } from "node:fs";

const scriptText = readFileSync(process.argv[2], "utf8");

// How an argument that reached the previous console error function is recorded.
function describe(value) {
  if (value instanceof Error) return `Error(${value.message})`;
  if (value === undefined) return "<undefined>";
  if (typeof value === "object" && value !== null) return "<object>";
  return value;
}

function makePage(host) {
  const window = new EventTarget();
  if (host !== undefined) window.__TRAVIK_HOST__ = host;
  const previousCalls = [];
  const pageConsole = {
    error: (...args) => previousCalls.push(args.map(describe)),
  };
  new Function("window", "console", scriptText)(window, pageConsole);
  return { window, console: pageConsole, previousCalls };
}

function recordingHost() {
  const invocations = [];
  return {
    invocations,
    host: {
      invoke(command, args) {
        invocations.push({ command, args });
        return Promise.resolve(null);
      },
    },
  };
}

function event(type, fields) {
  const e = new Event(type);
  for (const [key, value] of Object.entries(fields)) Object.defineProperty(e, key, { value });
  return e;
}

function errorWithStack(message, stack) {
  const error = new Error(message);
  error.stack = stack;
  return error;
}

const scenarios = {
  uncaught_error: (page) =>
    page.window.dispatchEvent(event("error", { message: "boom", filename: "app.js", lineno: 12 })),
  uncaught_error_without_message: (page) =>
    page.window.dispatchEvent(event("error", { message: "", filename: "app.js", lineno: 3 })),
  rejection_with_text: (page) => page.window.dispatchEvent(event("unhandledrejection", { reason: "nope" })),
  rejection_with_error: (page) =>
    page.window.dispatchEvent(
      event("unhandledrejection", { reason: errorWithStack("x", "Error: x\n    at load (app.js:3:4)\n    at main") }),
    ),
  rejection_with_one_line_stack: (page) =>
    page.window.dispatchEvent(event("unhandledrejection", { reason: errorWithStack("x", "Error: x") })),
  rejection_with_empty_message: (page) =>
    page.window.dispatchEvent(event("unhandledrejection", { reason: errorWithStack("", "") })),
  rejection_with_null: (page) => page.window.dispatchEvent(event("unhandledrejection", { reason: null })),
  console_error_parts: (page) => page.console.error("failed", new Error("x"), 3),
  console_error_odd_values: (page) => {
    const circular = {};
    circular.self = circular;
    page.console.error({ a: 1 }, undefined, circular, null);
  },
};

const result = {};
for (const [name, run] of Object.entries(scenarios)) {
  const { invocations, host } = recordingHost();
  const page = makePage(host);
  run(page);
  result[name] = { invocations, previousCalls: page.previousCalls };
}

// Without a host object, with a host whose invoke is not a function, and with a host that throws, nothing
// escapes and the console still prints.
for (const [name, host] of [
  ["no_host", undefined],
  ["invoke_not_a_function", { invoke: 5 }],
  ["invoke_throws", { invoke: () => { throw new Error("gone"); } }],
]) {
  const page = makePage(host);
  let escaped = null;
  try {
    page.window.dispatchEvent(event("error", { message: "boom", filename: "a.js", lineno: 1 }));
    page.console.error("still printed");
  } catch (error) {
    escaped = String(error);
  }
  result[name] = { escaped, previousCalls: page.previousCalls };
}

process.stdout.write(JSON.stringify(result));
