// The display's demo program in a real browser: type into fields, tap buttons, choose alert
// buttons, answer the authentication prompt, hold a QR code in front of the camera, leave the app
// and come back, reach every control in narrow windows, and keep screenshots of the 375 x 812
// screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { STEP_TIMEOUT } from '../lib/displayPage.mjs';
import { checkScreenshot } from '../lib/png.mjs';
import { checkFitsWindow, controlsClickedAtTheirMiddle } from '../lib/windowFit.mjs';

// Opens a few more pages that follow the display and closes them, then reloads the first page
// again and again (each reload leaves a stream behind): every reload gets its stream, with the
// state, at once, as the streams of pages that went away are freed as they go. (The browser
// itself keeps at most six connections to the display open, so more pages at once would wait
// for the browser, not for the display.)
async function reloadAfterManyPages(page, url) {
  const others = [];
  for (let i = 0; i < 4; i++) {
    const p = await page.context().newPage();
    await p.goto(url);
    await p.waitForFunction(() => window.orvellaDisplay && window.orvellaDisplay.state() !== null, null, { timeout: STEP_TIMEOUT });
    others.push(p);
  }
  for (const p of others) await p.close();
  for (let i = 0; i < 12; i++) {
    const events = page.waitForResponse((r) => r.url().endsWith('/events'), { timeout: STEP_TIMEOUT });
    await page.reload();
    const answer = await events;
    assert.equal(answer.status(), 200, `reload ${i + 1} got no stream: ${answer.status()}`);
    await page.waitForFunction(() => window.orvellaDisplay && window.orvellaDisplay.state() !== null, null, { timeout: STEP_TIMEOUT });
  }
}

// A double click on the prompt's Allow, made once the prompt takes an answer: the first click
// answers it, and the second, made while the page still shows the prompt (the answer to the first
// is held until the second is made, as when it comes back after the second click), finds it
// answered; the page says so in plain words. A double click that came too early for both clicks is
// made again (the person has not read the prompt yet); one whose second click came just late
// enough to answer in place of the first is made again on a new prompt.
async function allowByDoubleClick(page, display) {
  let held = [], bothHeld = null;
  const hold = (route) => {
    held.push(route);
    if (held.length === 2) bothHeld();
  };
  await page.route('**/prompt', hold);
  try {
    for (let prompts = 0; prompts < 5; prompts++) {
      await display.tapText('Unlock');
      await display.waitForPrompt();
      const allow = await page.locator('#prompt button[data-answer="allow"]').boundingBox();
      for (;;) {
        const before = (await display.inputs()).length;
        held = [];
        let timer;
        const both = new Promise((resolve, reject) => {
          bothHeld = resolve;
          timer = setTimeout(() => reject(new Error(`the double click on Allow sent ${held.length} answers`)), display.timeout);
        });
        await page.mouse.dblclick(allow.x + allow.width / 2, allow.y + allow.height / 2);
        await both.finally(() => clearTimeout(timer));
        // The display takes the answers in the order of the clicks.
        for (const route of held) await route.fulfill({ response: await route.fetch() });
        await display.idle();
        // (The page logs each answer as its reply comes in, which may be in either order.)
        const answers = (await display.inputs()).slice(before);
        assert.ok(answers.length === 2 && answers.every((a) => a.path === '/prompt' && a.status === 200), JSON.stringify(answers));
        const refusals = answers.filter((a) => !a.reply.landed).map((a) => a.reply.refusal).sort();
        if (refusals.length === 1 && refusals[0] === 'answered') {
          assert.equal(await display.outcome(), 'That prompt was answered already.');
          return;
        }
        assert.ok(refusals.every((r) => r === 'early'), JSON.stringify(answers));
        if (refusals.length === 1) break;  // the second click answered it
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
    throw new Error('no double click on Allow had its first click answer the prompt');
  } finally {
    await page.unroute('**/prompt', hold);
  }
}

// Leaving the app and coming back, each by a double click on its control beside the screen,
// whose second click comes once the page drew what the first led to: each acts once.
async function leaveAndComeBackByDoubleClicks(page, display) {
  const appInputs = async () => (await display.inputs()).filter((i) => i.path === '/input/app').length;
  for (const [control, away] of [['#app-leave', true], ['#app-return', false]]) {
    await page.locator(control).waitFor({ state: 'visible' });
    await page.waitForFunction((c) => !document.querySelector(c).disabled, control);
    const before = await appInputs();
    const b = await page.locator(control).boundingBox();
    await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
    await page.locator('#away').waitFor({ state: away ? 'visible' : 'hidden', timeout: display.timeout });
    await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2, { clickCount: 2 });
    await display.idle();
    assert.equal(await appInputs(), before + 1, `the double click on ${control} acted twice`);
    assert.equal(await page.locator('#away').isVisible(), away, `the double click on ${control} left the app ${away ? 'active' : 'away'}`);
  }
}

export default async function demo({ display, page, artefacts, program, url, restart }) {
  await display.waitForText('Display demo');  // the navigation bar's title
  await display.waitForText('Nobody greeted yet');
  assert.equal(await display.badge(), 3);
  // Named pictures are drawn; the web view's HTML shows as text in a shadow root of its own,
  // without its script and without anywhere to go.
  assert.ok(await page.locator('#view-root svg[data-picture="deviceregister_success_icon.png"]').count() === 1);
  const web = await page.evaluate(() => {
    const host = document.querySelector('#view-root .web');
    const doc = host && host.shadowRoot && host.shadowRoot.querySelector('.doc');
    return doc && { html: doc.innerHTML, text: doc.innerText };
  });
  assert.ok(web, 'the web view is drawn');
  assert.ok(!web.html.includes('<script'), 'the web view kept its script');
  assert.ok(!web.html.includes('example.invalid'), 'the web view kept a link');
  assert.match(web.text, /Contract 42 of Demo User/);
  checkScreenshot(await display.screenshot('start.png'));
  // A picture that takes no touch lets the tap through to the screen below, where nothing reacts:
  // the page says so in a person's words (the technical detail stays in the input's reply).
  const refused = await display.tapImage('about_icon.png', { mustLand: false });
  assert.match(refused.reply.reason, /nothing reacts to a tap on View/);
  assert.equal(await display.outcome(), 'Nothing there responds to a tap.');

  await display.typeInto('Your name', 'Ana Lê');
  assert.equal(await display.fieldText('Your name'), 'Ana Lê');
  await display.typeInto('Password', 'secret');
  assert.equal(await display.fieldText('Password'), '••••••');
  await display.pressKey('Backspace');
  assert.equal(await display.fieldText('Password'), '•••••');
  assert.ok(!(await page.content()).includes('secre'), 'the typed password reaches the page');

  await display.tapText('Greet');
  await display.waitForText('Greeting');
  await display.waitForText('Hello, Ana Lê!');
  // The alert covers the screen: a tap on the button below it reaches nothing.
  const unlock = await display.find('Unlock', 'text');
  await display.tapAt(unlock.x - (await page.locator('#screen').boundingBox()).x, unlock.y - (await page.locator('#screen').boundingBox()).y);
  assert.equal((await display.inputs()).at(-1).reply.refusal, 'declined');
  assert.equal(await display.outcome(), 'Nothing there responds to a tap.');
  // Typing meets the field that is editing under the alert: it goes nowhere, and the page says
  // what lies over the field (an alert, not the key prompt).
  await page.keyboard.type('x');
  await display.idle();
  const typedUnder = (await display.inputs()).at(-1);
  assert.equal(typedUnder.reply.refusal, 'covered', JSON.stringify(typedUnder));
  assert.equal(await display.outcome(), 'An alert lies over the field: answer it, then type.');
  assert.equal(await display.fieldText('Password'), '•••••');
  checkScreenshot(await display.screenshot('alert.png'));
  await display.chooseAlertAction('OK');
  await display.waitForText('Chosen: OK');
  await display.waitForText('Greeting sent');  // the toast

  // A click on the prompt's Allow the moment it shows (the second click of a double click on
  // Unlock) answers nothing: the prompt stays until the person, having read it, answers. (The demo
  // runs with a reading time of a second; a click that a busy machine made only after it answered
  // the prompt, and the person unlocks and clicks once more.)
  let early = null;
  for (let attempt = 0; attempt < 5 && !early; attempt++) {
    const made = await display.clickThenClickWhenDrawn(await display.waitForText('Unlock'),
      { selector: '#prompt button[data-answer="allow"]' }, { prompt: true });
    const answer = made.find((i) => i.path === '/prompt');
    assert.ok(answer && answer.status === 200, JSON.stringify(made));
    if (answer.reply.refusal === 'early') {
      early = answer;
    } else {
      assert.equal(answer.reply.landed, true, JSON.stringify(answer));
      await display.waitForText('Unlocked');
    }
  }
  assert.ok(early, 'every click on Allow came after the reading time');
  assert.equal(await display.waitForPrompt(), 'Unlock the demo');
  await display.screenshot('prompt.png');
  assert.ok(await page.locator('#prompt').isVisible(), 'the prompt went with the early click');
  assert.equal(await display.outcome(), 'That appeared just now: read it, then tap again.');
  await display.answerPrompt('wrong');
  await display.waitForText('Not unlocked (error -1)');
  await allowByDoubleClick(page, display);
  await display.waitForText('Unlocked');

  await display.tapText('About');  // a bar button item
  await display.waitForText('About the demo');
  await display.alertButton(1);
  await display.waitForText('About: button 1');

  await display.tapText('Scan');
  await display.waitForText('Scanning');
  // In a window too narrow for the panel beside the screen, the panel (the camera's control,
  // what the app says about an input, leaving the app) stays in view, and every control of the
  // screen is clicked at its middle above it: the page sends a tap inside that control.
  for (const [width, height] of [[420, 800], [360, 740]]) {
    assert.equal((await display.resize(width, height)).arrangement, 'below');
    await page.locator('#camera').waitFor({ state: 'visible' });
    await checkFitsWindow(page, `${width} x ${height}`);
    const b = await page.locator('#outcome').boundingBox();
    assert.ok(b && b.y >= 0 && b.y + b.height <= height && b.x >= 0 && b.x + b.width <= width,
      `#outcome lies out of view in a ${width} x ${height} window: ${JSON.stringify(b)}`);
    await controlsClickedAtTheirMiddle(page, display, `${width} x ${height}`);
    await page.screenshot({ path: join(artefacts, `narrow-${width}.png`) });
  }
  await display.resize(760, 860);
  const picture = join(artefacts, 'qr.png');
  execFileSync(program, ['--write-qr', picture, 'ORVELLA-DEMO-42']);
  assert.match(await display.chooseCameraPicture(picture), /saw 1 code/);
  await display.waitForText('Scanned: ORVELLA-DEMO-42');

  await leaveAndComeBackByDoubleClicks(page, display);

  await display.tapText('Busy');
  await display.waitForText('Loading...');
  await display.screenshot('busy.png');
  await display.waitForTextGone('Loading...');
  checkScreenshot(await display.screenshot('end.png'));

  // A double tap on the button that brings up a sheet whose button lies under the finger: the
  // second tap, made as soon as the page drew the sheet, answers nothing; a deliberate tap does.
  // (A second tap that a busy machine made only after the reading time removed: the person
  // taps twice again.)
  const remove = await display.waitForText('Remove…');
  let removals = 0, second = null;
  for (let attempt = 0; attempt < 5 && !second; attempt++) {
    const taps = (await display.clickThenClickWhenDrawn(remove, remove, { text: 'Remove the greeting?' }))
      .filter((i) => i.path === '/input/tap');
    assert.ok(taps.length === 2 && taps[0].reply.landed, JSON.stringify(taps));
    if (taps[1].reply.landed) {
      await display.waitForText(`Remove chosen (${++removals})`);
      await display.waitForTextGone('Remove the greeting?');
    } else {
      second = taps[1];
    }
  }
  assert.ok(second, 'every second tap came after the reading time');
  assert.equal(second.reply.refusal, 'early', JSON.stringify(second));
  assert.ok(await display.shows('Remove the greeting?'), 'the sheet stays');
  assert.ok(!(await display.shows(`Remove chosen (${removals + 1})`)));
  checkScreenshot(await display.screenshot('sheet.png'));
  await display.tapText('Remove');
  await display.waitForText(`Remove chosen (${removals + 1})`);
  await display.waitForTextGone('Remove the greeting?');

  // A scroll made on a screen the app has left is refused as a tap is, and so is a tap naming a
  // state the app has not reached.
  const before = await display.drawn();
  await display.tapText('Greet');
  await display.chooseAlertAction('Later');
  await display.waitForText('Chosen: Later');
  const webBox = await page.locator('#view-root .web').boundingBox();
  const screenBox = await page.locator('#screen').boundingBox();
  const stale = await display.sendRaw('/input/scroll', JSON.stringify({ x: webBox.x + webBox.width / 2 - screenBox.x, y: webBox.y + webBox.height / 2 - screenBox.y, dx: 0, dy: 40, seen: before.seq, start: before.start }));
  assert.equal(stale.reply.refusal, 'stale', JSON.stringify(stale));
  const now = await display.drawn();
  for (const seen of ['18446744073709551615', String(now.seq + 1000)]) {
    const ahead = await display.sendRaw('/input/tap', `{"x": 86, "y": 756, "seen": ${seen}, "start": "${now.start}"}`);
    assert.equal(ahead.reply.refusal, 'unknown state', `seen ${seen}: ${JSON.stringify(ahead)}`);
  }
  assert.ok(!(await display.shows('Remove the greeting?')), 'a refused tap brought up the sheet');

  await reloadAfterManyPages(page, url);
  await display.waitForText('Display demo');

  // The program restarts under the open page: the page draws the new start without a reload
  // once it serves, and a tap made on the old screen is refused.
  const oldProcess = (await display.texts()).find((t) => t.startsWith('Process '));
  const old = await display.drawn();
  const port = new URL(url).port;
  // A tap while no app serves is said to have gone nowhere; once the new start is drawn that is
  // no longer true, and the page says it no more.
  const whileDown = async () => {
    await page.mouse.click(remove.x, remove.y);
    await page.waitForFunction(() => document.getElementById('outcome').dataset.refusal === 'unreachable', null, { timeout: display.timeout });
    assert.equal(await display.outcome(),
      'The app cannot be reached, so your tap did not arrive. Wait until the app shows again, then try once more.');
  };
  let loads = 0;
  page.on('load', () => { loads++; });
  await restart(['--port', port, '--answer-delay', '1'], { whileDown });
  // (The time-out only ends a run that hangs: a busy machine may take seconds to start the app.)
  await page.waitForFunction((text) => {
    const s = window.orvellaDisplay.state();
    return s && JSON.stringify(s.view).includes('Process ') && !JSON.stringify(s.view).includes(text);
  }, oldProcess, { timeout: 120000 });
  assert.equal(loads, 0, 'the page was reloaded to draw the restarted app');
  assert.equal(await display.outcome(), '', 'the page still says the app cannot be reached');
  assert.notEqual((await display.drawn()).start, old.start);
  const oldTap = await display.sendRaw('/input/tap', JSON.stringify({ x: 86, y: 756, seen: old.seq, start: old.start }));
  assert.equal(oldTap.reply.refusal, 'restarted', JSON.stringify(oldTap));
  assert.ok(!(await display.shows('Remove the greeting?')), 'the tap on the old screen landed');

  // Typing at 15 ms a key, with a tap on the other field right after the last key, again and
  // again: every tap lands and every character goes into the field it was typed in.
  const name = await display.waitForText('Your name', { kind: 'placeholder' });
  const password = await display.waitForText('Password', { kind: 'placeholder' });
  await display.clickAt(name);
  let typedName = '', typedPassword = 0;
  for (let round = 0; round < 8; round++) {
    const word = `w${round}x`;
    await page.keyboard.type(word, { delay: 15 });
    if (round % 2 === 0) typedName += word; else typedPassword += word.length;
    await page.mouse.click(...(round % 2 === 0 ? [password.x, password.y] : [name.x, name.y]));
  }
  await display.idle();
  const taps = (await display.inputs()).filter((i) => i.path === '/input/tap').slice(-8);
  assert.ok(taps.every((t) => t.reply.landed), `a tap after typing was refused: ${JSON.stringify(taps.filter((t) => !t.reply.landed))}`);
  assert.equal(await display.fieldText('Your name'), typedName);
  assert.equal(await display.fieldText('Password'), '•'.repeat(typedPassword));

  // A refusal stays beside the screen until the person's next input: typing sent right behind
  // the refused tap (made before the page heard of the refusal) does not wipe it.
  const icon = await display.waitForText('about_icon.png', { kind: 'image' });
  const box = await page.locator('#screen').boundingBox();
  await page.evaluate(([x, y]) => { window.orvellaDisplay.tap(x, y); window.orvellaDisplay.type('zz'); }, [icon.x - box.x, icon.y - box.y]);
  await display.idle();
  assert.equal((await display.inputs()).filter((i) => i.path === '/input/tap').at(-1).reply.refusal, 'declined');
  assert.equal(await display.outcome(), 'Nothing there responds to a tap.');
  await page.keyboard.type('q');
  await display.idle();
  assert.equal(await display.outcome(), '');
  assert.equal(await display.fieldText('Your name'), typedName + 'q', 'the typing went elsewhere');
}
