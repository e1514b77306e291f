// The display's demo program in a real browser: type into fields, tap buttons, choose alert
// buttons, answer the authentication prompt, hold a QR code in front of the camera, and keep
// screenshots of the 375 x 812 screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { checkScreenshot } from '../lib/png.mjs';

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
    await p.waitForFunction(() => window.orvellaDisplay && window.orvellaDisplay.state() !== null, null, { timeout: 10000 });
    others.push(p);
  }
  for (const p of others) await p.close();
  for (let i = 0; i < 12; i++) {
    const events = page.waitForResponse((r) => r.url().endsWith('/events'), { timeout: 10000 });
    await page.reload();
    const answer = await events;
    assert.equal(answer.status(), 200, `reload ${i + 1} got no stream: ${answer.status()}`);
    await page.waitForFunction(() => window.orvellaDisplay && window.orvellaDisplay.state() !== null, null, { timeout: 10000 });
  }
}

export default async function demo({ display, page, artefacts, program, url }) {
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
  // A picture that takes no touch lets the tap through to the screen below, where nothing reacts.
  await display.tapImage('about_icon.png', { mustLand: false });
  assert.match(await page.locator('#outcome').textContent(), /refused \(declined\): nothing reacts/);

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
  assert.match(await page.locator('#outcome').textContent(), /refused \(declined\)/);
  checkScreenshot(await display.screenshot('alert.png'));
  await display.chooseAlertAction('OK');
  await display.waitForText('Chosen: OK');
  await display.waitForText('Greeting sent');  // the toast

  await display.tapText('Unlock');
  assert.equal(await display.waitForPrompt(), 'Unlock the demo');
  await display.screenshot('prompt.png');
  await display.answerPrompt('wrong');
  await display.waitForText('Not unlocked (error -1)');
  await display.tapText('Unlock');
  await display.answerPrompt('allow');
  await display.waitForText('Unlocked');

  await display.tapText('About');  // a bar button item
  await display.waitForText('About the demo');
  await display.alertButton(1);
  await display.waitForText('About: button 1');

  await display.tapText('Scan');
  await display.waitForText('Scanning');
  const picture = join(artefacts, 'qr.png');
  execFileSync(program, ['--write-qr', picture, 'ORVELLA-DEMO-42']);
  assert.match(await display.chooseCameraPicture(picture), /saw 1 code/);
  await display.waitForText('Scanned: ORVELLA-DEMO-42');

  await display.tapText('Busy');
  await display.waitForText('Loading...');
  await display.screenshot('busy.png');
  await display.waitForTextGone('Loading...');
  checkScreenshot(await display.screenshot('end.png'));

  await reloadAfterManyPages(page, url);
  await display.waitForText('Display demo');
}
