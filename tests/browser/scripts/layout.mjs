// The display's page in windows of several sizes, on the demo program: from a phone-sized window
// (360 x 640) to a desktop's (1920 x 1080), through a laptop's browser (1280 x 690) and window
// (1280 x 800), the whole screen shows with nothing to scroll, every control of the screen and of
// the panel shows its middle inside the window, and a click there reaches it. While the person
// uses the page, nothing it says moves a control: neither a refusal of two lines beside the
// screen nor the camera's controls appearing, nor their going while the person is away from the
// app. What the page draws itself stays readable however small the screen is drawn: the key
// prompt, the cover while the app is away, the hint over the camera's view and every text of the
// panel (the camera's heading and words among them) are 12 px or more, and nothing of the panel
// lies over the screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { checkFitsWindow, checkNothingMoved, controlsClickedAtTheirMiddle, linesOf, placesOfControls } from '../lib/windowFit.mjs';

const WINDOWS = [
  { width: 360, height: 640, arrangement: 'below' },
  { width: 1280, height: 690, arrangement: 'beside' },
  { width: 1280, height: 800, arrangement: 'beside' },
  { width: 1920, height: 1080, arrangement: 'beside' },
];

// The smallest text, in page pixels, that a person reads without effort.
const READABLE = 12;

// What the page says about the last input fits the room kept for it (nothing to scroll there).
async function outcomeFitsItsRoom(page, where) {
  const room = await page.evaluate(() => {
    const o = document.getElementById('outcome');
    return { needs: o.scrollHeight, has: o.clientHeight, text: o.textContent };
  });
  assert.ok(room.needs <= room.has + 1, `${where}: "${room.text}" needs ${room.needs} px in a room of ${room.has}`);
}

// The page's hint over the camera's view: at least READABLE pixels tall on the page, and whole
// within the camera's view.
async function checkCameraHint(page, where) {
  const hint = await page.evaluate(() => {
    const caption = document.querySelector('#view-root .camera .caption');
    if (!caption) return null;
    const r = caption.getBoundingClientRect(), box = caption.closest('.camera').getBoundingClientRect();
    return {
      text: caption.textContent,
      size: parseFloat(getComputedStyle(caption).fontSize) * window.orvellaDisplay.layout().scale,
      inside: r.left >= box.left - 0.5 && r.top >= box.top - 0.5 && r.right <= box.right + 0.5 && r.bottom <= box.bottom + 0.5,
    };
  });
  assert.ok(hint, `${where}: the camera's view shows no hint`);
  assert.ok(hint.size >= READABLE - 0.01, `${where}: the camera's hint "${hint.text}" is drawn ${hint.size.toFixed(1)} px tall`);
  assert.ok(hint.inside, `${where}: the camera's hint runs out of the camera's view`);
}

// The texts the page draws itself inside the element (the panel, the key prompt, the cover while
// the app is away) as shown now: each with the size it is drawn at on the page (its font size
// times the scale of what it lies in, so the screen's scale for what lies on the screen), its
// rectangle and the rectangles its lines take. A file control's text is its button's.
async function ownTexts(page, selector) {
  return page.evaluate((sel) => {
    const drawnScale = (e) => {
      let box = e;
      while (['inline', 'contents'].includes(getComputedStyle(box).display) || !box.offsetWidth) box = box.parentElement;
      return box.getBoundingClientRect().width / box.offsetWidth;
    };
    const texts = [];
    for (const e of document.querySelectorAll(`${sel}, ${sel} *`)) {
      if (!e.getClientRects().length) continue;
      const file = e instanceof HTMLInputElement && e.type === 'file';
      if (!file && ![...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim())) continue;
      const r = e.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(e);
      const lines = file ? [r] : [...range.getClientRects()].filter((l) => l.width > 0);
      texts.push({
        text: file ? `#${e.id}` : e.textContent.trim().slice(0, 40),
        size: parseFloat(getComputedStyle(e, file ? '::file-selector-button' : null).fontSize) * drawnScale(e),
        rect: [r.left, r.top, r.right, r.bottom],
        lines: lines.map((l) => [l.left, l.top, l.right, l.bottom]),
      });
    }
    return texts;
  }, selector);
}

// Throws unless every text the page draws itself inside the element is READABLE or larger; returns
// the texts.
async function checkReadable(page, selector, where) {
  const texts = await ownTexts(page, selector);
  const small = texts.filter((t) => t.size < READABLE - 0.01).map((t) => `"${t.text}" ${t.size.toFixed(1)} px`);
  assert.deepEqual(small, [], `${where}: ${selector} draws texts under ${READABLE} px:\n  ${small.join('\n  ')}`);
  return texts;
}

const overlap = (a, b) => a[0] < b[2] - 0.5 && b[0] < a[2] - 0.5 && a[1] < b[3] - 0.5 && b[1] < a[3] - 0.5;
const linesOverlap = (a, b) => a.lines.some((l) => b.lines.some((m) => overlap(l, m)));
const rectOf = (page, selector) => page.locator(selector).evaluate((e) => {
  const r = e.getBoundingClientRect();
  return [r.left, r.top, r.right, r.bottom];
});

// The key prompt, shown: its title, reason and buttons READABLE or larger, and its sheet whole on
// the screen.
async function checkPrompt(page, where) {
  const texts = await checkReadable(page, '#prompt', where);
  for (const part of ['Authenticate', 'Unlock the demo', 'Allow', 'Wrong attempt', 'Cancel'])
    assert.ok(texts.some((t) => t.text === part), `${where}: the prompt does not show "${part}": ${JSON.stringify(texts)}`);
  const [sheet, screen] = [await rectOf(page, '#prompt .sheet'), await rectOf(page, '#screen')];
  assert.ok(sheet[0] >= screen[0] - 0.5 && sheet[1] >= screen[1] - 0.5 && sheet[2] <= screen[2] + 0.5 && sheet[3] <= screen[3] + 0.5,
    `${where}: the prompt [${sheet}] runs out of the screen [${screen}]`);
}

// The panel with the camera's controls: every text READABLE or larger, the camera's heading and
// words shown, each of the camera's texts whole inside the panel and over nothing else of it, and
// nothing of the panel over the screen.
async function checkPanel(page, where) {
  const texts = await checkReadable(page, '#panel', where);
  const camera = await ownTexts(page, '#camera');
  for (const part of ['Camera', 'Choose a picture'])
    assert.ok(camera.some((t) => t.text.startsWith(part)), `${where}: the camera's controls do not show "${part}": ${JSON.stringify(camera)}`);
  const [panel, screen] = [await rectOf(page, '#panel'), await rectOf(page, '#screen-box')];
  for (const t of camera) {
    assert.ok(t.rect[0] >= panel[0] - 0.5 && t.rect[1] >= panel[1] - 0.5 && t.rect[2] <= panel[2] + 0.5 && t.rect[3] <= panel[3] + 0.5,
      `${where}: "${t.text}" [${t.rect}] runs out of the panel [${panel}]`);
    const over = texts.filter((o) => o.text !== t.text && linesOverlap(o, t)).map((o) => o.text);
    assert.deepEqual(over, [], `${where}: the camera's "${t.text}" lies over other texts of the panel`);
  }
  const onScreen = [...texts.filter((t) => overlap(t.rect, screen)).map((t) => t.text), ...(overlap(panel, screen) ? ['#panel'] : [])];
  assert.deepEqual(onScreen, [], `${where}: the panel lies over the screen [${screen}]`);
}

// Makes the inputs (`act`) again while the app, its main thread held up on a busy machine, only
// queued one of them to carry out in its turn (202) instead of answering: returns the answers.
async function answered(display, act) {
  for (let attempt = 0; attempt < 5; attempt++) {
    const before = (await display.inputs()).length;
    await act();
    await display.idle();
    const made = (await display.inputs()).slice(before);
    if (made.length && made.every((i) => i.status === 200)) return made;
    await display.waitForTextGone('Loading...');
  }
  throw new Error('the app queued the inputs five times over');
}

export default async function layout({ display, page, artefacts, program, url, restart }) {
  await display.waitForText('Display demo');
  await display.waitForText('Nobody greeted yet');
  const picture = join(artefacts, 'qr.png');
  execFileSync(program, ['--write-qr', picture, 'ORVELLA-DEMO-42']);

  for (const { width, height, arrangement } of WINDOWS) {
    const where = `${width} x ${height}`;
    const laidOut = await display.resize(width, height);
    assert.equal(laidOut.arrangement, arrangement, `${where}: ${JSON.stringify(laidOut)}`);
    await checkFitsWindow(page, where);
    await controlsClickedAtTheirMiddle(page, display, where);
    await page.screenshot({ path: join(artefacts, `window-${width}x${height}.png`) });
    const places = await placesOfControls(page);

    // Refusals beside the screen move neither the screen nor a control: one of a line, typing
    // while an alert lies over the field that is editing, and one of two lines (a tap made on the
    // screen before Busy laid its cover over it, sent right behind the tap on Busy).
    const [declined] = await answered(display, () => display.tapImage('about_icon.png', { mustLand: false }));
    assert.equal(declined.reply.refusal, 'declined', JSON.stringify(declined));
    assert.equal(await linesOf(page, '#outcome'), 1, `${where}: "${await display.outcome()}"`);
    checkNothingMoved(places, await placesOfControls(page), `${where}, after a refusal of one line`);
    await display.typeInto('Your name', 'Ana');
    await display.tapText('Greet');
    await display.waitForText('Greeting');  // the alert
    const [typed] = await answered(display, () => page.keyboard.type('x'));
    assert.equal(typed.reply.refusal, 'covered', JSON.stringify(typed));
    assert.equal(await display.outcome(), 'An alert lies over the field: answer it, then type.');
    await outcomeFitsItsRoom(page, where);
    checkNothingMoved(places, await placesOfControls(page), `${where}, after a refusal while the alert shows`);
    await display.chooseAlertAction('Later');
    await display.waitForText('Chosen: Later');
    const busy = await display.waitForText('Busy');
    const box = await page.locator('#screen').boundingBox();
    const scale = laidOut.scale;
    const [onBusy, stale] = await answered(display, () => page.evaluate(([x, y]) => {
      window.orvellaDisplay.tap(x, y);
      window.orvellaDisplay.tap(x, y);
    }, [(busy.x - box.x) / scale, (busy.y - box.y) / scale]));
    assert.equal(onBusy.reply.landed, true, JSON.stringify(onBusy));
    assert.equal(stale.reply.refusal, 'stale', JSON.stringify(stale));
    assert.equal(await display.outcome(), 'The screen changed before your tap arrived. Look again, then tap.');
    assert.ok(await linesOf(page, '#outcome') >= 2, `${where}: the refusal takes one line`);
    await outcomeFitsItsRoom(page, where);
    checkNothingMoved(places, await placesOfControls(page), `${where}, after a refusal of two lines`);
    await page.screenshot({ path: join(artefacts, `refusal-${width}x${height}.png`) });
    await display.waitForTextGone('Loading...');

    // The key prompt over the screen reads as well as the panel.
    await display.tapText('Unlock');
    await display.waitForPrompt();
    await checkPrompt(page, where);
    await page.screenshot({ path: join(artefacts, `prompt-${width}x${height}.png`) });
    await display.answerPrompt('cancel');

    // The camera's controls appear beside (or below) the screen and go again: nothing moves.
    await display.tapText('Scan');
    await display.waitForText('Scanning');
    await page.locator('#camera').waitFor({ state: 'visible' });
    checkNothingMoved(places, await placesOfControls(page), `${where}, with the camera's controls`);
    await checkFitsWindow(page, `${where} with the camera's controls`);
    await checkCameraHint(page, where);
    await checkPanel(page, where);
    await page.screenshot({ path: join(artefacts, `camera-${width}x${height}.png`) });
    // While the person is away from the app the camera's control is not offered; it comes back
    // with the app, and neither moves anything.
    await page.locator('#app-leave').click();
    await display.idle();
    await page.locator('#away').waitFor({ state: 'visible' });
    await page.locator('#camera').waitFor({ state: 'hidden' });
    checkNothingMoved(places, await placesOfControls(page), `${where}, away from the app while the camera runs`);
    await checkReadable(page, '#away', where);
    await page.screenshot({ path: join(artefacts, `away-${width}x${height}.png`) });
    await page.locator('#app-return').click();
    await display.idle();
    await page.locator('#away').waitFor({ state: 'hidden' });
    await page.locator('#camera').waitFor({ state: 'visible' });
    checkNothingMoved(places, await placesOfControls(page), `${where}, back in the app with the camera`);
    assert.match(await display.chooseCameraPicture(picture), /saw 1 code/);
    await display.waitForText('Scanned: ORVELLA-DEMO-42');
    await page.screenshot({ path: join(artefacts, `camera-saw-${width}x${height}.png`) });
    await page.locator('#camera').waitFor({ state: 'hidden' });
    checkNothingMoved(places, await placesOfControls(page), `${where}, once the camera's controls went`);

    // The longest words the page says, while the program restarts (a tap that cannot arrive),
    // fit their room and move nothing. The restarted program shows its first screen again.
    const icon = await display.waitForText('about_icon.png', { kind: 'image' });
    const whileDown = async () => {
      await page.mouse.click(icon.x, icon.y);
      await page.waitForFunction(() => document.getElementById('outcome').dataset.refusal === 'unreachable', null, { timeout: display.timeout });
      assert.ok(await linesOf(page, '#outcome') >= 2, `${where}: "${await display.outcome()}" takes one line`);
      await outcomeFitsItsRoom(page, where);
      checkNothingMoved(places, await placesOfControls(page), `${where}, while the app cannot be reached`);
    };
    await restart(['--port', new URL(url).port, '--answer-delay', '1'], { whileDown });
    await page.waitForFunction(() => document.getElementById('outcome').dataset.refusal === undefined, null, { timeout: display.timeout });
    await display.waitForText('Nobody greeted yet');
  }
}
