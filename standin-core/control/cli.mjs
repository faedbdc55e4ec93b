// Runs the stand-in control endpoint for tests:
//
//   node cli.mjs --token TOKEN [--token TOKEN...] [--scenario FILE] [--log FILE] [--port-file FILE]
//
// Prints "listening PORT" on standard output once it accepts connections, and also writes the port to
// --port-file when given (through a temporary file and a rename, so a reader never sees half of it). It
// stops on SIGTERM or SIGINT, and when its standard input closes, so that it never outlives the test that
// started it.
import fs from 'node:fs';
import { startControlEndpoint } from './endpoint.mjs';
import { scenarioHandler } from './scenario.mjs';

function parseArguments(argv) {
  const options = { tokens: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`${name} needs a value`);
    if (name === '--token') options.tokens.push(value);
    else if (name === '--scenario') options.scenario = value;
    else if (name === '--log') options.log = value;
    else if (name === '--port-file') options.portFile = value;
    else throw new Error(`unknown option ${name}`);
  }
  if (options.tokens.length === 0) throw new Error('at least one --token is needed');
  return options;
}

const options = parseArguments(process.argv.slice(2));
const scenario = options.scenario ? JSON.parse(fs.readFileSync(options.scenario, 'utf8')) : {};
const endpoint = await startControlEndpoint({
  tokens: options.tokens,
  handle: scenarioHandler(scenario),
  logPath: options.log,
});

if (options.portFile) {
  const temporary = `${options.portFile}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, `${endpoint.port}\n`);
  fs.renameSync(temporary, options.portFile);
}
process.stdout.write(`listening ${endpoint.port}\n`);

let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  await endpoint.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', stop);
process.stdin.on('error', stop);
process.stdin.resume();
