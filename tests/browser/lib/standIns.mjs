// The two stand-in services as the run command starts them, for a browser script: the local
// configuration that scripts/local-config.sh generates (in the script's fresh data directory, on
// free ports of 127.0.0.1), the remote-authorisation service with a first pending request, and
// the account service. Their administration calls (HTTPS with the local PKI's root) tell what a
// person reads elsewhere: the codes sent, the state of a request, the QR code as a picture.
import { execFile, spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { STEP_TIMEOUT } from './displayPage.mjs';

// Free ports on 127.0.0.1, all held at once so that they differ. They are taken below the
// kernel's range for "any free port" (the upper half of the band from 10000 up to it; the run
// command's own test takes the lower half), so that no program of a test running beside this one,
// which asks the kernel for any port (as the app's display does here), can be given one of them
// before the service binds it.
function portBand() {
  const ephemeral = Number(readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]);
  const low = 10000 + Math.floor((ephemeral - 10000) / 2);
  return ephemeral > low ? [low, ephemeral] : null;
}

async function freePorts(count) {
  const band = portBand();
  const servers = [];
  try {
    while (servers.length < count) {
      const server = createServer();
      const port = band ? band[0] + Math.floor(Math.random() * (band[1] - band[0])) : 0;
      try {
        await new Promise((resolve, reject) => server.once('error', reject).listen(port, '127.0.0.1', resolve));
        servers.push(server);
      } catch (e) {
        if (e.code !== 'EADDRINUSE' && e.code !== 'EACCES') throw e;
      }
    }
    return servers.map((s) => s.address().port);
  } finally {
    await Promise.all(servers.map((s) => new Promise((resolve) => s.close(resolve))));
  }
}

// Starts a service program and waits for its "listening on <url>" line (the time-out only ends
// a start that hangs: a loaded machine may take long to make a service's keys).
function startService(name, program, args, { timeout = 120000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', done = false;
    const output = () => out;
    const finish = (fn, value) => { if (!done) { done = true; clearTimeout(timer); fn(value); } };
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      finish(reject, new Error(`${name} did not start within ${timeout} ms\n${out}`));
    }, timeout);
    const take = (d) => {
      out += d;
      const m = /listening on (https:\/\/\S+)/.exec(out);
      if (m) finish(resolve, { name, child, url: m[1], output });
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('error', (e) => finish(reject, e));
    child.on('exit', (code, signal) => finish(reject, new Error(`${name} ended (${code ?? signal}) before listening\n${out}`)));
  });
}

// SIGTERM, then the exit status (null when it ended on a signal).
function stopService(service, timeout = 60000) {
  const { child } = service;
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.on('exit', (code) => { clearTimeout(timer); resolve(code); });
    child.kill('SIGTERM');
  });
}

export class StandIns {
  constructor(config, services) {
    this.config = config;
    this.services = services;
    this.base = config.app.server_url;
    this.ca = readFileSync(config.net.ca_file);
    const accounts = Object.fromEntries(config.account.users.map((u) => [u.user_name, u]));
    // The demo accounts: { name, password, userId }.
    this.users = {};
    for (const [key, name] of [['demo', 'demo.user'], ['qr', 'demo.qr']]) {
      const a = accounts[name];
      if (a) this.users[key] = { name: a.user_name, password: a.password, userId: a.user_id };
    }
  }

  // Generates the configuration in `home` as the run command does, then starts both services
  // from it. `requests`: display texts of requests for demo.user made as the service starts
  // (its --request flag, as the run command uses it). `push`: keep the app's push channel, so
  // that a new request reaches the app as a push (else every request reaches the screen
  // through the person's own taps).
  // `answerDelay`: how long the app's alerts and key prompt must show before they take an answer
  // (the display's "answer_delay"; the configuration's own when not given).
  static async start({ root, build, home, remoteAuthProgram, accountProgram, requests = [], push = false, answerDelay }) {
    const [remoteAuthPort, accountPort] = await freePorts(2);
    const { stdout } = await promisify(execFile)(join(root, 'scripts', 'local-config.sh'), [build], {
      env: {
        ...process.env, ORVELLA_HOME: home, ORVELLA_REMOTE_AUTH_PORT: String(remoteAuthPort),
        ORVELLA_ACCOUNT_PORT: String(accountPort), ORVELLA_DISPLAY_PORT: '0',
      },
    });
    const configPath = stdout.trim().split('\n').pop();
    const config = JSON.parse(readFileSync(configPath, 'utf8'));
    // Without the push channel every request reaches the screen through the person's own taps
    // (the pending screen fetches on opening, after a registration and after each answer), so a
    // road does not depend on whether the device was registered within the five seconds before
    // Home registers for pushes.
    if (!push) delete config.notify;
    if (answerDelay !== undefined) config.display = { ...(config.display || {}), answer_delay: answerDelay };
    if (!push || answerDelay !== undefined) writeFileSync(configPath, JSON.stringify(config, null, 2));

    const services = [];
    try {
      services.push(await startService('remote-auth-service', remoteAuthProgram, [
        '--data', join(home, 'remote-auth'), '--config', configPath,
        ...requests.flatMap((text) => ['--request', `demo.user:${text}`]),
      ]));
      services.push(await startService('account-service', accountProgram, [
        '--data', join(home, 'account'), '--config', configPath, '--pki', join(home, 'remote-auth', 'pki'),
      ]));
    } catch (e) {
      await Promise.all(services.map((s) => stopService(s)));
      throw e;
    }
    const standIns = new StandIns(config, services);
    // The ids of the requests made at the start, in order.
    standIns.startRequests = [...services[0].output().matchAll(/pending request (\d+) for demo\.user/g)].map((m) => m[1]);
    return { standIns, env: { ORVELLA_CONFIG: configPath } };
  }

  output() {
    return this.services.map((s) => `--- ${s.name} ---\n${s.output()}`).join('\n');
  }

  // Stops both services; throws unless both end cleanly (a sanitizer's report makes them fail).
  async stop() {
    const codes = await Promise.all(this.services.map((s) => stopService(s)));
    const failed = this.services.map((s, i) => (codes[i] === 0 ? null : `${s.name} (${codes[i]})`)).filter((f) => f);
    if (failed.length) throw new Error(`the stand-ins did not end cleanly: ${failed.join(', ')}\n${this.output()}`);
  }

  // An administration call of the remote-authorisation service: { status, body } with the body
  // parsed as JSON when it is JSON, else as bytes.
  admin(method, path, body) {
    const url = new URL(this.base + path);
    const payload = body === undefined ? null : Buffer.from(JSON.stringify(body));
    return new Promise((resolve, reject) => {
      const call = httpsRequest(url, {
        method, ca: this.ca, timeout: STEP_TIMEOUT,
        headers: {
          'X-Admin-Secret': this.config.remote_auth.admin_secret,
          ...(payload ? { 'Content-Type': 'application/json', 'Content-Length': payload.length } : {}),
        },
      }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const bytes = Buffer.concat(chunks);
          const json = /json/.test(res.headers['content-type'] || '');
          resolve({ status: res.statusCode, body: json ? JSON.parse(bytes.toString('utf8')) : bytes });
        });
      });
      call.on('timeout', () => call.destroy(new Error(`${method} ${path} timed out`)));
      call.on('error', reject);
      call.end(payload);
    });
  }

  // The last code of the channel that the service sent to the user, once there is one.
  async waitForCode(userId, channel, { timeout = STEP_TIMEOUT } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const r = await this.admin('GET', `/admin/messages?user_id=${encodeURIComponent(userId)}`);
      if (r.status !== 200) throw new Error(`the sent messages: ${r.status} ${JSON.stringify(r.body)}`);
      const sent = r.body.filter((m) => m.channel === channel);
      if (sent.length) return sent[sent.length - 1].code;
      if (Date.now() > deadline) throw new Error(`no ${channel} code was sent to ${userId}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // A new pending request for demo.user; returns its id (and, with `pushes`, also to how many
  // devices it was pushed: { id, pushedTo }).
  async createRequest(displayText, { pushes = false } = {}) {
    const r = await this.admin('POST', '/admin/requests', { user_id: 'demo.user', display_text: displayText });
    if (r.status !== 200) throw new Error(`a new request: ${r.status} ${JSON.stringify(r.body)}`);
    return pushes ? { id: r.body.transaction_id, pushedTo: r.body.pushed_to } : r.body.transaction_id;
  }

  // The service's state of a request ("PENDING", "AUTHORISED" once the signature was verified,
  // "DECLINED", ...).
  async requestStatus(id) {
    const r = await this.admin('GET', `/admin/requests/${id}`);
    if (r.status !== 200) throw new Error(`request ${id}: ${r.status} ${JSON.stringify(r.body)}`);
    return r.body.status;
  }

  // How many push tokens the service holds for the user now (each its app's way for a push).
  async pushTargets(userId) {
    const r = await this.admin('GET', `/admin/users/${encodeURIComponent(userId)}/pushes`);
    if (r.status !== 200) throw new Error(`the pushes of ${userId}: ${r.status} ${JSON.stringify(r.body)}`);
    return r.body.queued.length;
  }

  // Writes the user's outstanding QR code as a PNG picture to `path`.
  async saveQrPicture(userId, path) {
    const r = await this.admin('GET', `/admin/users/${encodeURIComponent(userId)}/qrcode.png`);
    if (r.status !== 200) throw new Error(`the QR picture of ${userId}: ${r.status} ${JSON.stringify(r.body)}`);
    writeFileSync(path, r.body);
    return path;
  }
}
