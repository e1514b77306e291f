// Runs a browser script against a program that serves the display.
// Usage: node run.mjs --script NAME --program PATH --artefacts DIR [--OPTION VALUE...] [-- program arguments...]
// Scripts live in scripts/NAME.mjs and export default async ({ display, page, ... }) => {}; a
// script may also export setUp({ home, artefacts }, options) (see lib/harness.mjs), which gets
// every option given here (--build DIR, say).
import { fileURLToPath, pathToFileURL } from 'node:url';
import { dirname, join } from 'node:path';
import { runScript } from './lib/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const options = { args: [] };
for (let i = 0; i < argv.length; i++) {
  if (argv[i] === '--') { options.args = argv.slice(i + 1); break; }
  options[argv[i].replace(/^--/, '')] = argv[++i];
}
if (!options.script || !options.program || !options.artefacts) {
  console.error('usage: node run.mjs --script NAME --program PATH --artefacts DIR [-- program arguments...]');
  process.exit(2);
}

const started = Date.now();
try {
  const { default: script, setUp } = await import(pathToFileURL(join(here, 'scripts', `${options.script}.mjs`)).href);
  await runScript(script, {
    program: options.program, args: options.args, artefacts: options.artefacts,
    setUp: setUp && ((given) => setUp(given, options)),
  });
  console.log(`browser script "${options.script}" passed in ${((Date.now() - started) / 1000).toFixed(1)} s; screenshots in ${options.artefacts}`);
} catch (e) {
  console.error(`browser script "${options.script}" failed: ${e.stack || e.message}`);
  process.exit(1);
}
