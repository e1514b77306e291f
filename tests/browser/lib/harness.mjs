// Runs a program that serves the display, opens its page in Debian's Chromium (driven by
// Playwright's core, which never downloads a browser of its own) and hands both to a script.
// Screenshots and, on failure, the page's last state stay in the artefacts folder.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { DisplayPage, STEP_TIMEOUT } from './displayPage.mjs';

export const CHROMIUM = process.env.ORVELLA_CHROMIUM || '/usr/bin/chromium';

const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Starts the program and waits for its "display: http://127.0.0.1:<port>/" line.
export function startProgram(program, args = [], { env = {}, timeout = 120000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '', done = false;
    const finish = (fn, value) => { if (!done) { done = true; clearTimeout(timer); fn(value); } };
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      finish(reject, new Error(`${program} printed no display address within ${timeout} ms\n${out}${err}`));
    }, timeout);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /display: (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
      if (m) finish(resolve, { child, url: m[1], output: () => out + err });
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', (e) => finish(reject, e));
    child.on('exit', (code, signal) => finish(reject, new Error(`${program} ended (${code ?? signal}) before serving\n${out}${err}`)));
  });
}

// Ends the program with SIGTERM (it stops its display and exits); SIGKILL after a while (a
// program that does not end on SIGTERM; a loaded machine may take seconds to write its stores).
export function stopProgram(child, timeout = 60000) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.on('exit', (code) => { clearTimeout(timer); resolve(code); });
    child.kill('SIGTERM');
  });
}

// Launches Chromium with a fresh profile. Throws (the test fails) when it cannot start.
export async function launchBrowser() {
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch (e) {
    throw new Error(`playwright-core is not installed (scripts/install-deps.sh runs npm ci in tests/browser): ${e.message}`);
  }
  const profile = mkdtempSync(join(tmpdir(), 'orvella-chromium-'));
  try {
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      viewport: { width: 760, height: 860 },
      deviceScaleFactor: 1,
      timeout: 120000,
    });
    return { context, close: async () => { await context.close(); rmSync(profile, { recursive: true, force: true }); } };
  } catch (e) {
    rmSync(profile, { recursive: true, force: true });
    throw new Error(`the browser cannot start (${CHROMIUM}): ${e.message}`);
  }
}

// Runs one script: script({ display, page, url, artefacts, program, restart, ...more }) with a
// started program and an opened page; cleans everything up, keeping the artefacts. `restart(args)`
// ends the program (SIGTERM) and starts it again, with other arguments when given, while the page
// stays open; it resolves with the new start's { url, startedAt } (Date.now() when the new program
// printed its display address). `setUp`, when given,
// runs first with { home, artefacts } (the program's fresh data directory) and may return
// { env } for the program, { context } (the `more` handed to the script) and { stop } (called
// at the end; it throws when what it started did not end cleanly) with { output } for reports.
// `restart(args, { whileDown })` runs `whileDown()` (when given) while no program serves.
export async function runScript(script, { program, args = [], env = {}, artefacts, setUp }) {
  rmSync(artefacts, { recursive: true, force: true });
  mkdirSync(artefacts, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), 'orvella-browser-home-'));
  let started, browser, page, prepared = null;
  try {
    if (setUp) prepared = (await setUp({ home, artefacts })) || {};
    const programEnv = { ORVELLA_HOME: home, ...env, ...(prepared?.env || {}) };
    started = await startProgram(program, args, { env: programEnv });
    browser = await launchBrowser();
    page = browser.context.pages()[0] || await browser.context.newPage();
    // Playwright's own waits (a locator's, a click's) get a step's time-out too.
    page.setDefaultTimeout(STEP_TIMEOUT);
    const problems = [];
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    // While the program restarts, the page's requests meet no server: that is no problem of the page.
    let restarting = false;
    page.on('console', (m) => {
      if (m.type() !== 'error') return;
      if (restarting && /net::ERR_CONNECTION_REFUSED|Failed to load resource/.test(m.text())) return;
      problems.push(`console: ${m.text()}`);
    });
    const display = await DisplayPage.open(page, started.url, { artefacts });
    const restart = async (again = args, { whileDown } = {}) => {
      restarting = true;
      const oldStart = await page.evaluate(() => window.orvellaDisplay.state()?.start ?? null);
      const code = await stopProgram(started.child);
      if (code !== 0) throw new Error(`${program} ended with status ${code} before its restart`);
      if (whileDown) await whileDown();
      started = await startProgram(program, again, { env: programEnv });
      const startedAt = Date.now();
      // The page's reconnection attempts made while nothing listened fail before the one that
      // reaches the new start: once the page draws that start, their errors are all reported.
      page.waitForFunction((old) => {
        const s = window.orvellaDisplay.state();
        return s && s.start !== old;
      }, oldStart, { timeout: 0 }).then(() => { restarting = false; }, () => {});
      return { url: started.url, startedAt };
    };
    await script({ display, page, url: started.url, artefacts, program, restart, ...(prepared?.context || {}) });
    if (problems.length) throw new Error(`the page reported problems:\n${problems.join('\n')}`);
    // The program must end cleanly too (a sanitizer's report at exit makes it fail), and so
    // must what the set-up started.
    await browser.close();
    browser = null;
    const code = await stopProgram(started.child);
    if (code !== 0) throw new Error(`${program} ended with status ${code}`);
    if (prepared?.stop) {
      const stop = prepared.stop;
      prepared.stop = null;
      await stop();
    }
  } catch (e) {
    if (page) {
      await page.locator('#screen').screenshot({ path: join(artefacts, 'failure.png') }).catch(() => {});
      const state = await page.evaluate(() => JSON.stringify(window.orvellaDisplay && window.orvellaDisplay.state(), null, 1)).catch(() => 'null');
      writeFileSync(join(artefacts, 'failure-state.json'), state);
    }
    if (started) e.message += `\n--- program output ---\n${started.output()}`;
    if (prepared?.output) e.message += `\n${prepared.output()}`;
    throw e;
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (started) await stopProgram(started.child);
    if (prepared?.stop) await prepared.stop().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
}
