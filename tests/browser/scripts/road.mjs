// A person's whole road through the real program in Chromium, against both stand-in services
// started from the configuration the run command generates: the log-in screen (and, before the
// log-in, the forgotten-password form typed into while its countdown runs), the SDK's entry
// after log-in, the one-time code the service e-mailed (read through its administration call),
// the device's registration behind the key prompt answered on the page, the pending request
// authorised (the service verified the signature), a second one declined, Home and its way into
// the SDK; then the QR demo user registers by showing the service's QR code to the camera.
// Every tap is a click on what shows a text, every text is typed into the field with its
// placeholder. The first request is long: it is scrolled to its last line before AUTHORISE, which
// is tapped twice in a row (one prompt, one signature, the second tap refused). The log-in, code,
// pending and decline screens are checked by their frames (nothing overlaps, nothing is cut) and
// kept as screenshots (375 x 812) in the artefacts, with the success.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { StandIns } from '../lib/standIns.mjs';
import { checkScreenshot } from '../lib/png.mjs';
import { checkLayout } from '../lib/layoutCheck.mjs';
import { checkFitsWindow, controlsClickedAtTheirMiddle } from '../lib/windowFit.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
// 500 characters that run past the web view's box; the last line is told apart.
const LAST_LINE = 'End of the demo document 🚀';
const FIRST_REQUEST = (() => {
  let text = 'Please approve the demo document. ';
  for (let i = 1; text.length < 500 - LAST_LINE.length - 1; i++) text += `Clause ${i} applies in full. `;
  return (text + ' '.repeat(500)).slice(0, 500 - LAST_LINE.length - 1) + ' ' + LAST_LINE;
})();

// Where the request's last character lies against the web view's box (page coordinates).
function lastLine(page) {
  return page.evaluate(() => {
    const host = document.querySelector('#view-root .web');
    if (!host || !host.shadowRoot) return null;
    const walker = document.createTreeWalker(host.shadowRoot.querySelector('.doc'), NodeFilter.SHOW_TEXT);
    let last = null;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent.trim()) last = n;
    if (!last) return null;
    const range = document.createRange();
    const end = last.textContent.trimEnd().length;
    range.setStart(last, Math.max(0, end - 1));
    range.setEnd(last, end);
    const r = range.getBoundingClientRect(), box = host.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, boxTop: box.top, boxBottom: box.bottom };
  });
}

export async function setUp({ home }, options) {
  for (const o of ['build', 'remote-auth', 'account'])
    if (!options[o]) throw new Error(`the road needs --${o}`);
  const { standIns, env } = await StandIns.start({
    root, build: options.build, home, remoteAuthProgram: options['remote-auth'], accountProgram: options.account,
    requests: [FIRST_REQUEST],
    // Three seconds of reading time before the key prompt and alerts take an answer: the second
    // tap of a double tap, which the page makes as soon as it drew the prompt, lands within it
    // even on a machine so busy that drawing and sending take a second or more (the answers the
    // person means are made again while the app says they came too early).
    answerDelay: 3,
  });
  return { env, context: { standIns, home }, stop: () => standIns.stop(), output: () => standIns.output() };
}

// The moment the app last resigned active ("countTimer" in its user defaults), in seconds since
// the reference date; null while none is written.
function countTimer(home) {
  const file = join(home, 'defaults.json');
  if (!existsSync(file)) return null;
  try {
    const stored = JSON.parse(readFileSync(file, 'utf8')).countTimer;
    return Array.isArray(stored) && stored[0] === 'T' ? stored[1] : null;
  } catch (e) {
    return null;  // caught while being replaced
  }
}

async function countTimerAfter(home, after, what, timeout) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const t = countTimer(home);
    if (t !== null && (after === null || t > after)) return t;
    if (Date.now() > deadline) throw new Error(`"countTimer" was not written when ${what} (it holds ${t})`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Logs in with the account on the log-in screen.
async function logIn(display, user) {
  await display.typeInto('Tài khoản', user.name);
  await display.typeInto('Mật khẩu', user.password);
  assert.equal(await display.fieldText('Mật khẩu'), '•'.repeat(user.password.length), 'the password shows as bullets');
  await display.tapText('Đăng nhập');
}

// The forgotten-password form while its resend countdown counts the seconds: a person taps one
// field after another and types into each at 15 ms a key, now and then deleting the last
// character, for 20 rounds. Every tap lands and every character stays in the field it was typed
// into, however the countdown's ticks fall between what the page drew and the taps. Then back to
// the log-in screen.
async function typingWhileTheCountdownRuns(display, page, user) {
  await display.tapText('Quên mật khẩu');
  await display.typeInto('Tài khoản', user.name);
  await display.tapText('Gửi mã xác nhận');
  const countdown = async () => (await display.texts()).find((t) => t.startsWith('Gửi lại mã xác nhận sau ')) || null;
  const fields = ['Mật khẩu mới', 'Xác nhận lại mật khẩu', 'Nhập mã xác nhận'];
  const at = {}, typed = {};
  for (const f of fields) {
    at[f] = await display.waitForText(f, { kind: 'placeholder' });
    typed[f] = '';
  }
  const startedAt = await countdown();
  assert.ok(startedAt, 'the countdown does not show');
  const tapsBefore = (await display.inputs()).filter((i) => i.path === '/input/tap').length;
  for (let round = 0; round < 20; round++) {
    const f = fields[round % 3];
    await page.mouse.click(at[f].x, at[f].y);
    const word = f === 'Nhập mã xác nhận' ? String(100 + round) : `Ab${round}!`;
    await page.keyboard.type(word, { delay: 15 });
    typed[f] += word;
    if (round % 4 === 3) {
      await page.keyboard.press('Backspace');
      typed[f] = typed[f].slice(0, -1);
    }
  }
  await display.idle();
  const taps = (await display.inputs()).filter((i) => i.path === '/input/tap').slice(tapsBefore);
  assert.equal(taps.length, 20, 'a tap did not reach the display');
  const refused = taps.filter((t) => !(t.reply && t.reply.landed));
  assert.equal(refused.length, 0, `taps refused while the countdown ran: ${JSON.stringify(refused)}`);
  assert.equal(await display.fieldText('Mật khẩu mới'), '•'.repeat(typed['Mật khẩu mới'].length));
  assert.equal(await display.fieldText('Xác nhận lại mật khẩu'), '•'.repeat(typed['Xác nhận lại mật khẩu'].length));
  assert.equal(await display.fieldText('Nhập mã xác nhận'), typed['Nhập mã xác nhận']);
  assert.notEqual(await countdown(), startedAt, 'the countdown did not tick while the person typed');
  await display.tapImage('ic_back');
  await display.waitForText('Gửi mã xác nhận');
  await display.tapImage('ic_back');
  await display.waitForText('Quên mật khẩu');
}

export default async function road({ display, page, artefacts, standIns, home }) {
  const { demo, qr } = standIns.users;
  assert.ok(demo && qr, 'the generated configuration has both demo accounts');
  const [first] = standIns.startRequests;
  assert.ok(first, 'the service made the first request as it started');

  // The log-in screen, empty and filled in (the fields' clear buttons show only with a text).
  await display.waitForText('Quên mật khẩu');
  checkScreenshot(await display.screenshot('login.png'));
  await checkLayout(display, 'log-in');
  await typingWhileTheCountdownRuns(display, page, demo);
  await display.typeInto('Tài khoản', demo.name);
  await display.typeInto('Mật khẩu', demo.password);
  await checkLayout(display, 'filled-in log-in');
  await display.tapText('Đăng nhập');

  // Home's profile reply opens the SDK, whose entry asks for the code the service e-mailed; an
  // empty code is pointed out beside the field, over nothing else.
  await display.waitForText('VERIFY');
  checkScreenshot(await display.screenshot('code.png'));
  // "Resend code" waits five seconds after the code went out: it is drawn disabled, in grey.
  const resend = (() => {
    let found = null;
    const walk = (n) => {
      if (!n || found) return;
      if (n.button && n.button.title === 'Resend code') found = n;
      (n.children || []).forEach(walk);
    };
    return (state) => { found = null; walk(state.view.window); return found; };
  })();
  const resendNow = resend(await page.evaluate(() => window.orvellaDisplay.state()));
  assert.ok(resendNow && resendNow.button.enabled === false, `Resend is enabled at once: ${JSON.stringify(resendNow)}`);
  const resendTitle = (resendNow.children || []).find((c) => c.label && c.label.text === 'Resend code');
  assert.equal(resendTitle && resendTitle.label.color, '#797979', `Resend's title while it waits: ${JSON.stringify(resendTitle)}`);
  await checkLayout(display, 'code');
  await display.tapText('VERIFY');
  await display.waitForText('The one-time code is not valid.');
  checkScreenshot(await display.screenshot('code-empty.png'));
  // The note points at the field from below; the card makes room for it while it shows, so it
  // covers neither the instruction text nor Resend nor the buttons.
  await checkLayout(display, 'code with the empty-code note');
  await display.tapText('The one-time code is not valid.');  // a tap anywhere closes the note
  await display.waitForTextGone('The one-time code is not valid.');
  const code = await standIns.waitForCode(demo.userId, 'EMAIL');
  await display.typeInto('E-mail code', code);
  assert.ok(!(await page.content()).includes(demo.password), 'the password never reaches the page');

  // VERIFY tapped twice: the key prompt comes up under the finger (its Allow lies under VERIFY),
  // and the second tap, made as soon as the page drew it, answers nothing. The prompt stays; the
  // key is made only once the person, having read it, allows it.
  const verify = await display.waitForText('VERIFY');
  const promptsAtVerify = (await display.promptsSeen()).length;
  const made = await display.clickThenClickWhenDrawn(verify, verify, { prompt: true });
  const firstVerify = made.find((i) => i.path === '/input/tap' && i.reply.landed);
  const secondVerify = made.find((i) => i !== firstVerify);
  assert.ok(made.length === 2 && firstVerify, `the tap on VERIFY: ${JSON.stringify(made)}`);
  assert.equal(secondVerify.reply.landed, false, `the second tap answered the prompt: ${JSON.stringify(secondVerify)}`);
  assert.ok(['early', 'covered'].includes(secondVerify.reply.refusal), JSON.stringify(secondVerify));
  // (Both taps are answered and the state after them drawn: what the second did shows now.)
  assert.ok(await page.locator('#prompt').isVisible(), 'the prompt went with the second tap');
  assert.ok(!(await display.shows('This device has been registered for remote authorisation.')), 'the key was used unasked');
  assert.equal((await display.promptsSeen()).length - promptsAtVerify, 1, 'one prompt for the double tap');

  // The device's key is made behind the prompt; the device is registered. The success alert is
  // laid out soundly.
  await display.answerPrompt('allow');
  await display.waitForText('This device has been registered for remote authorisation.');
  await checkLayout(display, 'registration success alert');
  await display.tapText('OK');

  // The pending request the service had from the start: longer than its box, so the person
  // scrolls it (the mouse wheel over it) to its last line.
  await display.waitForText(FIRST_REQUEST);
  await display.waitForText('AUTHORISE');
  checkScreenshot(await display.screenshot('pending-request.png'));
  await checkLayout(display, 'pending request');
  // In a laptop's window (1280 x 800) and its browser's page (1280 x 690), the whole screen shows,
  // down to its bottom edge (where a toast appears), and AUTHORISE and CANCEL take a click at
  // their middle.
  for (const [width, height] of [[1280, 690], [1280, 800]]) {
    await display.resize(width, height);
    await checkFitsWindow(page, `the pending request at ${width} x ${height}`);
    const controls = await controlsClickedAtTheirMiddle(page, display, `the pending request at ${width} x ${height}`, { atLeast: 2 });
    assert.ok(controls.some((c) => c.name === 'AUTHORISE'), JSON.stringify(controls));
  }
  await display.resize(760, 860);
  assert.equal(await standIns.requestStatus(first), 'PENDING');
  const web = await display.find(FIRST_REQUEST, 'text');
  const screenBox = await page.locator('#screen').boundingBox();
  let line = await lastLine(page);
  assert.ok(line && line.bottom > line.boxBottom, `the long request fits its box; nothing to scroll: ${JSON.stringify(line)}`);
  for (let i = 0; i < 20 && line.bottom > line.boxBottom + 0.5; i++) {
    await display.wheelAt(web.x - screenBox.x, web.y - screenBox.y, 120);
    line = await lastLine(page);
  }
  assert.ok(line.bottom <= line.boxBottom + 0.5 && line.top >= line.boxTop, `the last line never came into view: ${JSON.stringify(line)}`);
  checkScreenshot(await display.screenshot('pending-request-end.png'));
  // A drag down pulls the text back by as much as the pointer moved (and is no tap), also on a
  // screen drawn smaller than its points; the wheel takes it to the end again.
  const { scale } = await display.resize(1280, 690);
  assert.ok(scale < 1, `the screen is drawn at ${scale} in a 1280 x 690 window`);
  const scaledWeb = await display.find(FIRST_REQUEST, 'text');
  const scaledBox = await page.locator('#screen').boundingBox();
  const before = await lastLine(page);
  await display.dragAt((scaledWeb.x - scaledBox.x) / scale, (scaledWeb.y - scaledBox.y) / scale - 100, 0, 150);
  line = await lastLine(page);
  assert.ok(Math.abs(line.bottom - before.bottom - 150) < 1, `the drag moved the text by ${line.bottom - before.bottom}`);
  assert.notEqual((await display.inputs()).at(-1).path, '/input/tap', 'the drag was taken for a tap');
  await display.resize(760, 860);
  line = await lastLine(page);
  for (let i = 0; i < 5 && line.bottom > line.boxBottom + 0.5; i++) {
    await display.wheelAt(web.x - screenBox.x, web.y - screenBox.y, 120);
    line = await lastLine(page);
  }

  // A second request comes while the person reads the first. AUTHORISE, tapped twice in a row,
  // signs the first once behind one prompt (the second tap meets the prompt); the service
  // verifies the signature; the screen says so and shows the second.
  const second = await standIns.createRequest('Contract 2: please decline');
  const promptsBefore = (await display.promptsSeen()).length;
  await display.doubleTapText('AUTHORISE');
  await display.waitForPrompt();
  const taps = (await display.inputs()).filter((i) => i.path === '/input/tap').slice(-2);
  assert.equal(taps.length, 2, 'both taps reached the display');
  assert.equal(taps[0].reply.landed, true, `the first tap: ${JSON.stringify(taps[0])}`);
  assert.equal(taps[1].reply.reason, 'the key prompt covers the screen', `the second tap: ${JSON.stringify(taps[1])}`);
  assert.equal(await display.outcome(), 'Answer the key prompt first.');
  await display.answerPrompt('allow');
  await display.waitForText('The Request Has Been Authorised.');
  assert.equal((await display.promptsSeen()).length - promptsBefore, 1, 'one prompt for the double tap');
  checkScreenshot(await display.screenshot('success.png'));
  assert.equal(await standIns.requestStatus(first), 'AUTHORISED', 'the service verified the signature');

  // The second is declined: the bar's Cancel, then Yes.
  await display.waitForText('Contract 2: please decline');
  await display.tapText('CANCEL');
  await display.waitForText('Decline');
  checkScreenshot(await display.screenshot('decline.png'));
  await checkLayout(display, 'decline');
  // Its text is centred, as every alert's is.
  const declineText = (await page.evaluate(() => window.orvellaDisplay.state())).view.alertViews
    .flatMap((a) => a.children || []).find((c) => c.label && c.label.text === 'Decline');
  assert.equal(declineText && declineText.label.align, 'center', JSON.stringify(declineText));
  await display.tapText('YES');
  await display.waitForText('The request has been declined.');
  assert.equal(await standIns.requestStatus(second), 'DECLINED');
  assert.equal(await standIns.requestStatus(first), 'AUTHORISED');

  // Nothing is left: back at Home, whose row opens the SDK again on an empty list.
  await display.tapText('OK');
  await display.waitForText('Trang chủ');

  // The person leaves the app and comes back (the control beside the screen): the app stores
  // when it left, and coming back within a day keeps Home and stores the time again. While it is
  // away the screen shows that and takes no tap.
  const timerBefore = countTimer(home);
  await page.locator('#app-leave').click();
  await display.idle();
  await page.locator('#away').waitFor({ state: 'visible', timeout: display.timeout });
  const left = await countTimerAfter(home, timerBefore, 'the app was left', display.timeout);
  const away = await display.clickAt(await display.find('Uỷ quyền xác thực', 'text') || { x: 200, y: 300 });
  assert.equal(away.reply && away.reply.refusal, 'background', JSON.stringify(away));
  checkScreenshot(await display.screenshot('away.png'));
  await new Promise((resolve) => setTimeout(resolve, 20));
  await page.locator('#app-return').click();
  await display.idle();
  await page.locator('#away').waitFor({ state: 'hidden', timeout: display.timeout });
  await countTimerAfter(home, left, 'the app became active', display.timeout);
  await display.waitForText('Trang chủ');
  await display.tapText('Uỷ quyền xác thực');
  await display.waitForText('There is no pending request.');
  await display.waitForText('AUTHORISATION REQUESTS');
  await display.tapImage('ZephalMobileBundle.bundle/back_icon_arrow.png');
  await display.waitForText('Trang chủ');

  // The QR demo user: log out through the menu, log in, show the service's QR code to the camera.
  await display.tapImage('ic_menu');
  // The side menu asks nothing of the person: a row tapped the moment it is drawn lands.
  const logOutRow = await display.clickAt(await display.waitForText('Đăng xuất'));
  assert.equal(logOutRow.reply && logOutRow.reply.landed, true, `the menu's row: ${JSON.stringify(logOutRow)}`);
  // The confirmation over Home: a card on a dimmed screen, laid out soundly.
  await display.waitForText('Bạn chắc chắn muốn đăng xuất khỏi ứng dụng?');
  const shown = await page.evaluate(() => window.orvellaDisplay.state());
  const alert = shown.view.window.children[shown.view.window.children.length - 1];
  assert.match(alert.background || '', /^#000000[0-9A-F]{2}$/i, 'the alert dims the screen below it');
  assert.ok((alert.children || []).some((c) => c.background === '#FFFFFF' && c.cornerRadius > 0), 'the alert draws its card');
  await checkLayout(display, 'log-out confirmation over Home');
  await display.tapText('Xác nhận');
  await display.waitForText('Quên mật khẩu');
  await logIn(display, qr);
  await display.waitForText('SCAN QR CODE');
  const picture = await standIns.saveQrPicture(qr.userId, join(artefacts, 'qr-code.png'));
  assert.match(await display.chooseCameraPicture(picture), /saw 1 code/);
  await display.waitForText('The QR code has been verified.');
  await display.answerPrompt('allow');
  await display.waitForText('This device has been registered for remote authorisation.');
  await display.tapText('OK');
  await display.waitForText('There is no pending request.');
}
