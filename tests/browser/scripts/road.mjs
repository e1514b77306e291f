// A person's whole road through the real program in Chromium, against both stand-in services
// started from the configuration the run command generates: the log-in screen, the SDK's entry
// after log-in, the one-time code the service e-mailed (read through its administration call),
// the device's registration behind the key prompt answered on the page, the pending request
// authorised (the service verified the signature), a second one declined, Home and its way into
// the SDK; then the QR demo user registers by showing the service's QR code to the camera.
// Every tap is a click on what shows a text, every text is typed into the field with its
// placeholder. Screenshots (375 x 812) of the log-in screen, the pending request and the success
// stay in the artefacts.
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { StandIns } from '../lib/standIns.mjs';
import { checkScreenshot } from '../lib/png.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const FIRST_REQUEST = 'Please approve the demo document';

export async function setUp({ home }, options) {
  for (const o of ['build', 'remote-auth', 'account'])
    if (!options[o]) throw new Error(`the road needs --${o}`);
  const { standIns, env } = await StandIns.start({
    root, build: options.build, home, remoteAuthProgram: options['remote-auth'], accountProgram: options.account,
    requests: [FIRST_REQUEST],
  });
  return { env, context: { standIns }, stop: () => standIns.stop(), output: () => standIns.output() };
}

// Logs in with the account on the log-in screen.
async function logIn(display, user) {
  await display.typeInto('Tài khoản', user.name);
  await display.typeInto('Mật khẩu', user.password);
  assert.equal(await display.fieldText('Mật khẩu'), '•'.repeat(user.password.length), 'the password shows as bullets');
  await display.tapText('Đăng nhập');
}

export default async function road({ display, page, artefacts, standIns }) {
  const { demo, qr } = standIns.users;
  assert.ok(demo && qr, 'the generated configuration has both demo accounts');
  const [first] = standIns.startRequests;
  assert.ok(first, 'the service made the first request as it started');

  // The log-in screen.
  await display.waitForText('Quên mật khẩu');
  checkScreenshot(await display.screenshot('login.png'));
  await logIn(display, demo);

  // Home's profile reply opens the SDK, whose entry asks for the code the service e-mailed.
  await display.waitForText('VERIFY', { timeout: 20000 });
  const code = await standIns.waitForCode(demo.userId, 'EMAIL');
  await display.typeInto('E-mail code', code);
  assert.ok(!(await page.content()).includes(demo.password), 'the password never reaches the page');
  await display.tapText('VERIFY');

  // The device's key is made behind the prompt; the device is registered.
  await display.answerPrompt('allow');
  await display.waitForText('This device has been registered for remote authorisation.');
  await display.tapText('OK');

  // The pending request the service had from the start.
  await display.waitForText(FIRST_REQUEST);
  await display.waitForText('AUTHORISE');
  checkScreenshot(await display.screenshot('pending-request.png'));
  assert.equal(await standIns.requestStatus(first), 'PENDING');

  // A second request comes while the person reads the first. Authorise signs the first behind
  // the prompt; the service verifies the signature; the screen says so and shows the second.
  const second = await standIns.createRequest('Contract 2: please decline');
  await display.tapText('AUTHORISE');
  await display.answerPrompt('allow');
  await display.waitForText('The Request Has Been Authorised.');
  checkScreenshot(await display.screenshot('success.png'));
  assert.equal(await standIns.requestStatus(first), 'AUTHORISED', 'the service verified the signature');

  // The second is declined: the bar's Cancel, then Yes.
  await display.waitForText('Contract 2: please decline');
  await display.tapText('CANCEL');
  await display.waitForText('Decline');
  await display.tapText('YES');
  await display.waitForText('The request has been declined.');
  assert.equal(await standIns.requestStatus(second), 'DECLINED');
  assert.equal(await standIns.requestStatus(first), 'AUTHORISED');

  // Nothing is left: back at Home, whose row opens the SDK again on an empty list.
  await display.tapText('OK');
  await display.waitForText('Trang chủ');
  await display.tapText('Uỷ quyền xác thực');
  await display.waitForText('There is no pending request.');
  await display.waitForText('AUTHORISATION REQUESTS');
  await display.tapImage('ZephalMobileBundle.bundle/back_icon_arrow.png');
  await display.waitForText('Trang chủ');

  // The QR demo user: log out through the menu, log in, show the service's QR code to the camera.
  await display.tapImage('ic_menu');
  await display.tapText('Đăng xuất');
  await display.tapText('Xác nhận');
  await display.waitForText('Quên mật khẩu');
  await logIn(display, qr);
  await display.waitForText('SCAN QR CODE', { timeout: 20000 });
  const picture = await standIns.saveQrPicture(qr.userId, join(artefacts, 'qr-code.png'));
  assert.match(await display.chooseCameraPicture(picture), /saw 1 code/);
  await display.waitForText('The QR code has been verified.');
  await display.answerPrompt('allow');
  await display.waitForText('This device has been registered for remote authorisation.');
  await display.tapText('OK');
  await display.waitForText('There is no pending request.');
}
