// Pushes that arrive while an SDK screen asks the person something: the real program with the
// app's push channel, against both stand-in services. Home opens the SDK for every push, whatever
// SDK screen is on top, and the newest opening owns what the person sees:
//   a. a push during the registration's key prompt: the opening waits for the registration, which
//      the service and the phone keep (no code is asked again); the pushed request is shown and
//      approved;
//   b. a push while the wrong attempt's alert shows: the person reaches the pushed request and
//      approves it (tapping OK first, if the alert still asks for it);
//   c. a push while "The request has been declined." shows: the alert never sits over the pushed
//      request's text;
//   d. a push during AUTHORISE's key prompt, the signed result's answer held two seconds at the
//      service: after Allow the pushed request shows, and the answered one never comes back with
//      AUTHORISE;
//   e. after a de-registration the app is no push target: a new request reaches 0 devices, and no
//      code is sent.
// demo.user registers the device, logs out and in again so that Home registers the app's push
// token (five seconds after Home appears, on the app's own clock), then de-registers the device
// from the SDK's menu while the service fails the token's withdrawal (as when it cannot reach the
// service): the token stays registered, so a push reaches the app while the device has to
// register once more. Every push waits until the app has taken it (the service counts the
// messages its app has not acknowledged); every state the page draws is kept and checked.
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { StandIns } from '../lib/standIns.mjs';
import { checkScreenshot } from '../lib/png.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
// Waits that include the app's answer to a push or a round trip to the services, on a busy
// machine.
const SLOW = 30000;

const REGISTERED = 'This device has been registered for remote authorisation.';
const WRONG_ATTEMPT = 'Authentication failed. Please try again.';
const DECLINED = 'The request has been declined.';
const NOTHING_PENDING = 'There is no pending request.';
const DEREGISTER_ICON = 'ZephalMobileBundle.bundle/deviceDeregistrationSettingsImage.png';
const BACK_ICON = 'ZephalMobileBundle.bundle/back_icon_arrow.png';

export async function setUp({ home }, options) {
  for (const o of ['build', 'remote-auth', 'account'])
    if (!options[o]) throw new Error(`the pushes script needs --${o}`);
  const { standIns, env } = await StandIns.start({
    root, build: options.build, home, remoteAuthProgram: options['remote-auth'], accountProgram: options.account, push: true,
  });
  return { env, context: { standIns }, stop: () => standIns.stop(), output: () => standIns.output() };
}

// Keeps every state the page draws: the texts it shows (as findInPage sees them: what has a box),
// one entry for each change of them.
async function keepDrawnStates(page) {
  await page.evaluate(() => {
    const root = document.getElementById('view-root');
    const drawn = [];
    const texts = () => [...root.querySelectorAll('[data-text], [data-title]')]
      .filter((e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; })
      .map((e) => e.dataset.text ?? e.dataset.title).filter((t) => t);
    const note = () => {
      const now = texts();
      const last = drawn.at(-1);
      if (!last || last.length !== now.length || last.some((t, i) => t !== now[i])) drawn.push(now);
    };
    new MutationObserver(note).observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
    note();
    window.pushesDrawn = drawn;
  });
  return {
    // The states drawn since the last call.
    async since() {
      return page.evaluate(() => [...window.pushesDrawn.splice(0, window.pushesDrawn.length - 1), window.pushesDrawn[0]]);
    },
  };
}

// Fails when any state drawn showed `alert` together with `text`.
function neverTogether(states, alert, text, what) {
  const both = states.filter((s) => s.includes(alert) && s.includes(text));
  assert.equal(both.length, 0, `${what}: "${alert}" was drawn over "${text}": ${JSON.stringify(both[0])}`);
}

async function logIn(display, user) {
  await display.waitForText('Quên mật khẩu', { timeout: SLOW });
  await display.typeInto('Tài khoản', user.name);
  await display.typeInto('Mật khẩu', user.password);
  await display.tapText('Đăng nhập');
}

// Back from the SDK's empty list to Home.
async function backHome(display) {
  await display.waitForText(NOTHING_PENDING, { timeout: SLOW });
  await display.tapImage(BACK_ICON);
  await display.waitForText('Trang chủ');
}

async function emailCodes(standIns, userId) {
  const r = await standIns.admin('GET', `/admin/messages?user_id=${encodeURIComponent(userId)}`);
  if (r.status !== 200) throw new Error(`the sent messages: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body.filter((m) => m.channel === 'EMAIL').map((m) => m.code);
}

// The e-mailed code sent after the `before` codes there were.
async function newCode(standIns, userId, before) {
  for (const deadline = Date.now() + SLOW; ;) {
    const codes = await emailCodes(standIns, userId);
    if (codes.length > before) return codes.at(-1);
    if (Date.now() > deadline) throw new Error(`no new code was e-mailed to ${userId}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// For each push token registered for the user (oldest first), the messages its app has not
// acknowledged yet.
async function queuedPushes(standIns, userId) {
  const r = await standIns.admin('GET', `/admin/users/${encodeURIComponent(userId)}/pushes`);
  if (r.status !== 200) throw new Error(`the user's pushes: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body.queued;
}

async function until(what, condition, timeout = SLOW) {
  for (const deadline = Date.now() + timeout; ;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${timeout} ms`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// A new request for demo.user, pushed; resolves once the app has taken the push (its token's
// queue is empty again: the app acknowledges a message once its main queue has handed it to the
// notification centre, whose delegate hands it to Home). Every token of the user gets the
// message, and only the app's own is polled, so the first queue that empties is the app's.
async function pushRequest(standIns, text) {
  const { id, pushedTo } = await standIns.createRequest(text, { pushes: true });
  assert.ok(pushedTo >= 1, `the request "${text}" was pushed to no device`);
  await until(`the app taking the push of "${text}"`, async () => (await queuedPushes(standIns, 'demo.user')).includes(0));
  return id;
}

// The device de-registered from the SDK's menu, from Home; back on Home.
async function deregister(display) {
  await display.tapText('Uỷ quyền xác thực');
  await display.waitForText(NOTHING_PENDING, { timeout: SLOW });
  await display.tapImage(DEREGISTER_ICON);
  await display.tapText('De-register device');
  await display.waitForText('Do you want to de-register this device?');
  await display.tapText('OK');
  await display.waitForText('This device has been de-registered.', { timeout: SLOW });
  await display.tapText('OK');
  await display.waitForText('Trang chủ', { timeout: SLOW });
}

// Log-out, log-in: Home registers the app's push token (a new one: the log-in of an account the
// log-in screen did not remember replaces it), five seconds after it shows.
async function logInAgain(display, standIns, user) {
  await display.tapImage('ic_menu');
  await display.tapText('Đăng xuất');
  await display.tapText('Xác nhận');
  await display.waitForText('Quên mật khẩu', { timeout: SLOW });
  const tokensBefore = (await queuedPushes(standIns, user.userId)).length;
  await logIn(display, user);
  await until('Home registering the push token', async () => (await queuedPushes(standIns, user.userId)).length > tokensBefore);
}

async function statusBecomes(standIns, id, status) {
  await until(`request ${id} becoming ${status}`, async () => (await standIns.requestStatus(id)) === status);
}

// Waits until the request's text shows with AUTHORISE and without the alert, as a person does
// after a push: when the alert still asks for its OK, that is tapped (a tap on an alert the app
// has taken down meanwhile is refused, as made on a screen that changed). Returns whether an OK
// landed.
async function reachRequest(display, text, alert) {
  let answered = false;
  await until(`"${text}" shown without "${alert}"`, async () => {
    if (await display.shows(alert)) {
      const ok = await display.find('OK', 'text');
      if (ok) answered = ((await display.clickAt(ok))?.reply?.landed ?? false) || answered;
      return false;
    }
    return (await display.shows(text)) && (await display.shows('AUTHORISE'));
  });
  return answered;
}

// Waits for the request's text with AUTHORISE, then authorises it behind an allowed prompt.
async function authorise(display, standIns, id, text) {
  await display.waitForText(text, { timeout: SLOW });
  await display.tapText('AUTHORISE', { timeout: SLOW });
  await display.answerPrompt('allow');
  await statusBecomes(standIns, id, 'AUTHORISED');
}

export default async function pushes({ display, page, standIns }) {
  const { demo } = standIns.users;
  const drawn = await keepDrawnStates(page);
  const shot = async (name) => checkScreenshot(await display.screenshot(name));

  // The device registered, then Home registers the push token of the second log-in.
  await logIn(display, demo);
  await display.waitForText('VERIFY', { timeout: SLOW });
  await display.typeInto('E-mail code', await newCode(standIns, demo.userId, 0));
  await display.tapText('VERIFY');
  await display.answerPrompt('allow');
  await display.waitForText(REGISTERED, { timeout: SLOW });
  await display.tapText('OK');
  await backHome(display);
  // The first log-in's token is registered too when the device registered within Home's five
  // seconds; log-out replaced the app's token, and Home of the next log-in registers the new one.
  await logInAgain(display, standIns, demo);
  await backHome(display);

  // De-registered from the SDK's menu; the service fails the withdrawal of the push token, which
  // stays registered: a push reaches the app while the device has to register.
  const tokens = (await queuedPushes(standIns, demo.userId)).length;
  const failed = await standIns.admin('POST', '/admin/script', { endpoint: 'push_delete', kind: 'status', status: 500 });
  assert.equal(failed.status, 200, `the withdrawal's failure: ${failed.status} ${JSON.stringify(failed.body)}`);
  await deregister(display);
  assert.equal((await queuedPushes(standIns, demo.userId)).length, tokens, 'the push token went');

  // a. A push during the registration's key prompt, then Allow.
  const codesBefore = (await emailCodes(standIns, demo.userId)).length;
  await display.tapText('Uỷ quyền xác thực');
  await display.waitForText('VERIFY', { timeout: SLOW });
  await display.typeInto('E-mail code', await newCode(standIns, demo.userId, codesBefore));
  await display.tapText('VERIFY');
  await display.waitForPrompt({ timeout: SLOW });
  await drawn.since();
  const duringPrompt = 'Pushed during the registration';
  const a = await pushRequest(standIns, duringPrompt);
  await shot('a-prompt-after-push.png');
  await display.answerPrompt('allow');
  const okA = await reachRequest(display, duringPrompt, REGISTERED);
  await shot('a-pushed-request.png');
  // Nothing else is pending: the SDK returns to Home.
  await authorise(display, standIns, a, duringPrompt);
  await display.waitForText('Trang chủ', { timeout: SLOW });
  neverTogether(await drawn.since(), REGISTERED, duringPrompt, 'a push during the registration');
  // Kept on the phone: the SDK opens on the pending list, no code asked and none sent.
  await display.tapText('Uỷ quyền xác thực');
  await display.waitForText(NOTHING_PENDING, { timeout: SLOW });
  const afterA = await drawn.since();
  assert.ok(!afterA.some((s) => s.includes('VERIFY')), 'the registered device was asked for a code again');
  assert.equal((await emailCodes(standIns, demo.userId)).length, codesBefore + 1, 'a code was sent again');
  // Kept at the service: it verified the signature against the device this registration made,
  // and every later approval is that device's.
  const signedBy = async (id) => (await standIns.admin('GET', `/admin/requests/${id}`)).body.device_id;
  const device = await signedBy(a);
  assert.ok(device, `request ${a} names no device`);

  // b. A push while the wrong attempt's alert shows, then OK if the alert still asks for it.
  const attempted = 'Authorised after a wrong attempt';
  const b1 = await pushRequest(standIns, attempted);
  await display.waitForText(attempted, { timeout: SLOW });
  await display.tapText('AUTHORISE', { timeout: SLOW });
  await display.answerPrompt('wrong');
  await display.waitForText(WRONG_ATTEMPT, { timeout: SLOW });
  await shot('b-wrong-attempt.png');
  await drawn.since();
  const overWrongAttempt = 'Pushed over the wrong attempt';
  const b2 = await pushRequest(standIns, overWrongAttempt);
  // The service hands out the oldest pending request first: the one of the wrong attempt.
  const okB = await reachRequest(display, attempted, WRONG_ATTEMPT);
  await shot('b-after-push.png');
  await authorise(display, standIns, b1, attempted);
  await authorise(display, standIns, b2, overWrongAttempt);
  await display.waitForText('Trang chủ', { timeout: SLOW });
  neverTogether(await drawn.since(), WRONG_ATTEMPT, overWrongAttempt, 'a push over the wrong attempt');

  // c. A push while "The request has been declined." shows.
  const declined = 'Declined before a push';
  const c1 = await pushRequest(standIns, declined);
  await display.waitForText(declined, { timeout: SLOW });
  await display.tapText('CANCEL', { timeout: SLOW });
  await display.tapText('YES');
  await display.waitForText(DECLINED, { timeout: SLOW });
  await statusBecomes(standIns, c1, 'DECLINED');
  await shot('c-declined.png');
  await drawn.since();
  const overDeclined = 'Pushed over the declined alert';
  const c2 = await pushRequest(standIns, overDeclined);
  const okC = await reachRequest(display, overDeclined, DECLINED);
  await shot('c-pushed-request.png');
  await authorise(display, standIns, c2, overDeclined);
  await display.waitForText('Trang chủ', { timeout: SLOW });
  neverTogether(await drawn.since(), DECLINED, overDeclined, 'a push over the declined alert');

  // d. A push during AUTHORISE's key prompt, the signed result's answer held at the service. The
  // app takes the push once the prompt is answered (the prompt holds its main thread), while the
  // answer is on its way.
  const answered = 'Authorised as a push came';
  const d1 = await pushRequest(standIns, answered);
  await display.waitForText(answered, { timeout: SLOW });
  await display.tapText('AUTHORISE', { timeout: SLOW });
  await display.waitForPrompt({ timeout: SLOW });
  const held = await standIns.admin('POST', '/admin/script', { endpoint: 'signed_result', kind: 'delay', seconds: 2 });
  assert.equal(held.status, 200, `the signed result's delay: ${held.status} ${JSON.stringify(held.body)}`);
  const duringAuthorise = 'Pushed during AUTHORISE';
  const { id: d2, pushedTo } = await standIns.createRequest(duringAuthorise, { pushes: true });
  assert.ok(pushedTo >= 1, `the request "${duringAuthorise}" was pushed to no device`);
  await shot('d-prompt-after-push.png');
  await drawn.since();
  await display.answerPrompt('allow');
  await until(`the app taking the push of "${duringAuthorise}"`, async () => (await queuedPushes(standIns, 'demo.user')).includes(0));
  await statusBecomes(standIns, d1, 'AUTHORISED');
  await until(`"${duringAuthorise}" shown with AUTHORISE`, async () => (await display.shows(duringAuthorise)) && (await display.shows('AUTHORISE')));
  await shot('d-pushed-request.png');
  const afterAllow = await drawn.since();
  const left = afterAllow.findIndex((state) => !state.includes(answered));
  assert.ok(left >= 0, `"${answered}" never left the screen`);
  const again = afterAllow.slice(left).filter((state) => state.includes(answered) && state.includes('AUTHORISE'));
  assert.equal(again.length, 0, `the answered request came back with AUTHORISE: ${JSON.stringify(again[0])}`);
  await authorise(display, standIns, d2, duringAuthorise);
  await display.waitForText('Trang chủ', { timeout: SLOW });
  for (const id of [b1, b2, c2, d1, d2]) assert.equal(await signedBy(id), device, `request ${id} was signed by another device`);

  // e. De-registered: the SDK withdraws the app's push token; a new request reaches no app, and
  // no push has the SDK send a code.
  await deregister(display);
  await until('the push token withdrawn', async () => (await queuedPushes(standIns, demo.userId)).length === 0);
  const codesAfterDeregistration = (await emailCodes(standIns, demo.userId)).length;
  const { pushedTo: pushedAfterDeregistration } = await standIns.createRequest('After the de-registration', { pushes: true });
  assert.equal(pushedAfterDeregistration, 0, 'a de-registered app is still a push target');
  await shot('e-deregistered.png');
  assert.ok(await display.shows('Trang chủ'), 'Home left after the de-registration');
  assert.ok(!(await drawn.since()).some((state) => state.includes('VERIFY')), 'the SDK asked for a code');
  assert.equal((await emailCodes(standIns, demo.userId)).length, codesAfterDeregistration, 'a code was sent unasked');
  await shot('end.png');
  // What the person had to answer after each push (an alert of a covered screen goes with it).
  console.log(`OK tapped after the push: a ${okA}, b ${okB}, c ${okC}`);
}
