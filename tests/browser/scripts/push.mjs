// A push while the page is open: the real program with the app's push channel, against both
// stand-in services. demo.user logs in, registers the device behind the key prompt, logs out and
// in again (Home registers for pushes once the device is registered), and goes back to Home.
// A new request is then pushed to the app, which opens it: the page shows it without a reload.
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { StandIns } from '../lib/standIns.mjs';
import { checkScreenshot } from '../lib/png.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const PUSHED = 'Pushed while the page is open';

export async function setUp({ home }, options) {
  for (const o of ['build', 'remote-auth', 'account'])
    if (!options[o]) throw new Error(`the push script needs --${o}`);
  const { standIns, env } = await StandIns.start({
    root, build: options.build, home, remoteAuthProgram: options['remote-auth'], accountProgram: options.account, push: true,
  });
  return { env, context: { standIns }, stop: () => standIns.stop(), output: () => standIns.output() };
}

async function logIn(display, user) {
  await display.waitForText('Quên mật khẩu');
  await display.typeInto('Tài khoản', user.name);
  await display.typeInto('Mật khẩu', user.password);
  await display.tapText('Đăng nhập');
}

// Back from the SDK's empty list to Home.
async function backHome(display) {
  await display.waitForText('There is no pending request.');
  await display.tapImage('ZephalMobileBundle.bundle/back_icon_arrow.png');
  await display.waitForText('Trang chủ');
}

export default async function push({ display, page, standIns }) {
  const { demo } = standIns.users;
  let loads = 0;
  page.on('load', () => { loads++; });

  await logIn(display, demo);
  await display.waitForText('VERIFY');
  await display.typeInto('E-mail code', await standIns.waitForCode(demo.userId, 'EMAIL'));
  await display.tapText('VERIFY');
  await display.answerPrompt('allow');
  await display.waitForText('This device has been registered for remote authorisation.');
  await display.tapText('OK');
  await backHome(display);

  // Logged in again with the device registered, Home registers for pushes after five seconds.
  await display.tapImage('ic_menu');
  await display.tapText('Đăng xuất');
  await display.tapText('Xác nhận');
  await logIn(display, demo);
  await backHome(display);
  // Home registers the push token five seconds after its profile came; the request is made once
  // the service holds a token of the user's (the app keeps the token of its first log-in, which
  // that log-in's Home registered too when the device was registered within its five seconds).
  for (const deadline = Date.now() + display.timeout; (await standIns.pushTargets(demo.userId)) === 0;) {
    if (Date.now() > deadline) throw new Error('Home never registered the push token');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }

  const loadsBefore = loads;
  const { pushedTo } = await standIns.createRequest(PUSHED, { pushes: true });
  // To the app's one token: the first log-in withdrew the token the app started with, and the
  // log-out kept the one the app has polled with since.
  assert.equal(pushedTo, 1, `the request was pushed to ${pushedTo} devices`);
  await display.waitForText(PUSHED);
  await display.waitForText('AUTHORISE');
  assert.equal(loads, loadsBefore, 'the page was reloaded');
  checkScreenshot(await display.screenshot('pushed-request.png'));
}
