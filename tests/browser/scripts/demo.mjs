// The display's demo program in a real browser: type into fields, tap buttons, choose alert
// buttons, answer the authentication prompt, hold a QR code in front of the camera, and keep
// screenshots of the 375 x 812 screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { checkScreenshot } from '../lib/png.mjs';

export default async function demo({ display, page, artefacts, program }) {
  await display.waitForText('Display demo');  // the navigation bar's title
  await display.waitForText('Nobody greeted yet');
  assert.equal(await display.badge(), 3);
  // Named pictures are drawn; the web view's HTML shows in a frame that runs no script.
  assert.ok(await page.locator('#view-root svg[data-picture="deviceregister_success_icon.png"]').count() === 1);
  const frame = page.locator('#view-root iframe.web');
  assert.equal(await frame.getAttribute('sandbox'), '');
  assert.ok(!(await frame.getAttribute('srcdoc')).includes('<script'));
  assert.ok(!(await frame.getAttribute('srcdoc')).includes('example.invalid'));
  assert.match(await page.frameLocator('#view-root iframe.web').locator('body').innerText(), /Contract 42 of Demo User/);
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
}
