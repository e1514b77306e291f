// Page actions on the display's page, as a person would do them: tap what shows a text, type
// into the field with a placeholder, answer the authentication prompt, hold a picture in front
// of the camera, wait for a text. Taps are clicks at the middle of what shows the text; the
// display's own hit test decides what they reach (a covered button stays untouched), exactly
// as for a finger on the device.
import { join } from 'node:path';
import { checkScreenshot } from './png.mjs';

// Finds, in the page, what shows `text` (a label's or the navigation bar's text, a button's
// title, a field's placeholder or typed text) and returns the middle of the topmost one.
// kind: 'text' (texts and titles), 'placeholder', 'image' (an image's name), 'id' (a view's
// accessibility identifier) or 'any' (texts, titles and placeholders).
function findInPage([text, kind]) {
  const matches = [...document.querySelectorAll('#view-root .v')].filter((e) => {
    const d = e.dataset;
    if (kind === 'placeholder') return d.placeholder === text;
    if (kind === 'image') return d.image === text;
    if (kind === 'id') return d.id === text;
    return d.text === text || d.title === text || (kind === 'any' && d.placeholder === text);
  });
  for (let i = matches.length - 1; i >= 0; i--) {
    const r = matches[i].getBoundingClientRect();
    if (r.width > 0 && r.height > 0) return { x: r.left + r.width / 2, y: r.top + r.height / 2, text: matches[i].dataset.text ?? null };
  }
  return null;
}

// How long a step waits for what it waits for: the page to show a text, a prompt, a tap to land.
// It only ends a run that hangs; the steps themselves wait for what the page says, and a loaded
// two-core machine (a sanitizer build, say) takes many seconds for a step that is quick elsewhere.
export const STEP_TIMEOUT = 60000;

export class DisplayPage {
  constructor(page, { artefacts, timeout = STEP_TIMEOUT } = {}) {
    this.page = page;
    this.artefacts = artefacts;
    this.timeout = timeout;
  }

  // Opens the display's page and waits until it shows the app's first state, laid out for the
  // window.
  static async open(page, url, options = {}) {
    const display = new DisplayPage(page, options);
    await page.goto(url);
    await page.waitForFunction(() => window.orvellaDisplay && window.orvellaDisplay.state() !== null, null, { timeout: display.timeout });
    await display.laidOutFor(page.viewportSize());
    return display;
  }

  // Gives the window the size and waits until the page has laid the screen and its panel out for
  // it (the page says so: orvellaDisplay.layout()); only then do places read in the page match
  // where clicks land. Returns the layout.
  async resize(width, height) {
    await this.page.setViewportSize({ width, height });
    return this.laidOutFor({ width, height });
  }

  async laidOutFor({ width, height }) {
    const handle = await this.page.waitForFunction(([w, h]) => {
      const l = window.orvellaDisplay.layout();
      return l && l.window.width === w && l.window.height === h && l;
    }, [width, height], { timeout: this.timeout }).catch(async (e) => {
      throw new Error(`the page never laid itself out for ${width} x ${height}: ${JSON.stringify(await this.layout())} (${e.message})`);
    });
    return handle.jsonValue();
  }

  // What the page laid out last: { window: { width, height }, arrangement, scale }.
  async layout() {
    return this.page.evaluate(() => window.orvellaDisplay.layout());
  }

  // Resolves once every input sent is answered and the state after it is drawn.
  async idle() {
    await this.page.evaluate(() => window.orvellaDisplay.idle());
  }

  async find(text, kind = 'any') {
    return this.page.evaluate(findInPage, [text, kind]);
  }

  // Waits until something shows the text; returns where.
  async waitForText(text, { timeout = this.timeout, kind = 'text' } = {}) {
    const handle = await this.page.waitForFunction(findInPage, [text, kind], { timeout }).catch(async () => {
      throw new Error(`the screen never showed "${text}"; it shows: ${JSON.stringify(await this.texts())}`);
    });
    return handle.jsonValue();
  }

  async waitForTextGone(text, { timeout = this.timeout } = {}) {
    const deadline = Date.now() + timeout;
    while (await this.shows(text)) {
      if (Date.now() > deadline) throw new Error(`the screen still shows "${text}"`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  // Every text the screen shows, topmost last.
  async texts() {
    return this.page.evaluate(() => [...document.querySelectorAll('#view-root [data-text], #view-root [data-title]')]
      .map((e) => e.dataset.text ?? e.dataset.title).filter((t) => t));
  }

  async shows(text) {
    return (await this.find(text, 'text')) !== null;
  }

  // Where a point of the screen (in points) lies on the page, as the page draws the screen now.
  async pageAt(x, y) {
    const box = await this.page.locator('#screen').boundingBox();
    const { scale } = await this.layout();
    return { x: box.x + x * scale, y: box.y + y * scale };
  }

  // A tap at a point of the screen, in points, whatever it reaches.
  async tapAt(x, y) {
    const at = await this.pageAt(x, y);
    await this.page.mouse.click(at.x, at.y);
    await this.idle();
  }

  // A click on the middle of what shows `text` as `kind`, once something shows it. Unless
  // `mustLand` is false the tap must land: a refused tap changes nothing (a loading cover lay
  // over the screen, say), so it is made again, as a person taps again, until it lands or the
  // time is up. Returns the display's answer.
  async tapShown(text, kind, { mustLand = true, timeout = this.timeout } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const at = await this.waitForText(text, { kind, timeout: Math.max(1, deadline - Date.now()) });
      await this.page.mouse.click(at.x, at.y);
      await this.idle();
      const last = await this.page.evaluate(() => window.orvellaDisplay.lastInput());
      if (!mustLand) return last;
      if (!last || (last.status !== 200 && last.status !== 202))
        throw new Error(`the tap on "${text}" failed: ${JSON.stringify(last)}`);
      // 202: the app is busy and carries the tap out in its turn.
      if (last.status === 202 || last.reply.landed) return last;
      if (Date.now() > deadline)
        throw new Error(`the tap on "${text}" never landed: ${last.reply.refusal}: ${last.reply.reason}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // Two clicks in quick succession on the middle of what shows the text (a double tap).
  async doubleTapText(text) {
    const at = await this.waitForText(text);
    await this.page.mouse.dblclick(at.x, at.y);
    await this.idle();
  }

  // A double click as a person makes it on what brings something up: a click at `first` (a page
  // point), and a second click the moment the page draws what the first brought up, while the
  // person still looks at it. `shown` says what that is: { prompt: true } for the key prompt, or
  // { text } for a text on the screen. `second` is where the second click goes: a page point, or
  // { selector } for the middle of what the page draws there once shown. The second click is made
  // in the page as soon as it has drawn that (the page's own click, at that point, on what lies
  // there), so that no round trip of the driver, slow on a busy machine, comes between the drawing
  // and the click. Returns the inputs both clicks sent, answered and drawn.
  async clickThenClickWhenDrawn(first, second, shown) {
    const before = (await this.inputs()).length;
    await this.page.evaluate(([at, what]) => {
      const drawn = () => (what.prompt ? !document.getElementById('prompt').hidden
        : [...document.querySelectorAll('#view-root [data-text]')].some((e) => e.dataset.text === what.text));
      window.orvellaSecondClick = new Promise((resolve) => {
        const click = () => {
          observer.disconnect();
          let { x, y } = at;
          if (at.selector) {
            const r = document.querySelector(at.selector).getBoundingClientRect();
            x = r.left + r.width / 2;
            y = r.top + r.height / 2;
          }
          document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('click', {
            bubbles: true, cancelable: true, view: window, button: 0, clientX: x, clientY: y,
          }));
          resolve();
        };
        const observer = new MutationObserver(() => { if (drawn()) click(); });
        observer.observe(document.getElementById('screen'), { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
      });
    }, [second, shown]);
    await this.page.mouse.click(first.x, first.y);
    await this.page.evaluate((timeout) => Promise.race([window.orvellaSecondClick, new Promise((resolve, reject) => {
      setTimeout(() => reject(new Error('the first click brought nothing up to click on')), timeout);
    })]), this.timeout);
    await this.idle();
    return (await this.inputs()).slice(before);
  }

  // The mouse wheel turned over a point of the screen (in points) by `dy` pixels.
  async wheelAt(x, y, dy) {
    const at = await this.pageAt(x, y);
    await this.page.mouse.move(at.x, at.y);
    await this.page.mouse.wheel(0, dy);
    await this.idle();
  }

  // A drag with the button held from a point of the screen (in points) by (dx, dy): the content
  // under it follows the pointer.
  async dragAt(x, y, dx, dy) {
    const at = await this.pageAt(x, y);
    await this.page.mouse.move(at.x, at.y);
    await this.page.mouse.down();
    for (let i = 1; i <= 5; i++) await this.page.mouse.move(at.x + (dx * i) / 5, at.y + (dy * i) / 5);
    await this.page.mouse.up();
    await this.idle();
  }

  // Every input answered so far ({ path, status, reply }), and the ids of the key prompts drawn.
  async inputs() {
    return this.page.evaluate(() => window.orvellaDisplay.inputs());
  }

  async promptsSeen() {
    return this.page.evaluate(() => window.orvellaDisplay.promptsSeen());
  }

  // A tap on the middle of what shows the text (the topmost when several do).
  async tapText(text, options) {
    return this.tapShown(text, 'text', options);
  }

  // A tap on the image with the name (an icon button, say), or on the view with the
  // accessibility identifier.
  async tapImage(name, options) {
    return this.tapShown(name, 'image', options);
  }

  async tapId(identifier, options) {
    return this.tapShown(identifier, 'id', options);
  }

  // Taps the field with the placeholder and types the text into it.
  async typeInto(placeholder, text) {
    await this.tapShown(placeholder, 'placeholder');
    await this.page.keyboard.type(text);
    await this.idle();
  }

  // Backspace or Enter, into the field that is editing.
  async pressKey(key) {
    await this.page.keyboard.press(key);
    await this.idle();
  }

  // What the field with the placeholder shows as typed text (bullets for a secure one).
  async fieldText(placeholder) {
    return this.page.evaluate((p) => {
      const f = [...document.querySelectorAll('#view-root [data-placeholder]')].filter((e) => e.dataset.placeholder === p).pop();
      return f ? (f.dataset.text ?? '') : null;
    }, placeholder);
  }

  // An alert or action sheet's button with the title (alert buttons lie on top).
  async chooseAlertAction(title) {
    await this.tapText(title);
  }

  // The button at the index of the alert on top (legacy alert views first). An alert just shown
  // takes no answer yet, and an answer made on a screen the app has since changed (the alert
  // still coming in, say) is refused as stale: either way the person looks and answers again.
  async alertButton(index) {
    const deadline = Date.now() + this.timeout;
    for (;;) {
      const r = await this.page.evaluate((i) => window.orvellaDisplay.alertButton(i), index);
      await this.idle();
      if (r.status === 200 && r.reply.landed) return;
      if (r.status !== 200 || !['early', 'stale'].includes(r.reply.refusal) || Date.now() > deadline)
        throw new Error(`alert button ${index}: ${JSON.stringify(r)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // Waits for the authentication prompt; returns its reason.
  async waitForPrompt({ timeout = this.timeout } = {}) {
    await this.page.locator('#prompt').waitFor({ state: 'visible', timeout });
    return this.page.locator('#prompt-reason').textContent();
  }

  // Answers the prompt: 'allow', 'cancel' or 'wrong' (a failed attempt). A prompt just shown
  // takes no answer yet: the person reads it and answers again.
  async answerPrompt(answer) {
    await this.waitForPrompt();
    const deadline = Date.now() + this.timeout;
    for (;;) {
      await this.page.locator(`#prompt button[data-answer="${answer}"]`).click();
      await this.idle();
      const last = (await this.inputs()).filter((i) => i.path === '/prompt').at(-1);
      if (last && last.status === 200 && last.reply.landed) break;
      if (!(last && last.status === 200 && last.reply.refusal === 'early') || Date.now() > deadline)
        throw new Error(`the prompt's ${answer} was not taken: ${JSON.stringify(last)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await this.page.locator('#prompt').waitFor({ state: 'hidden', timeout: this.timeout });
  }

  // What the page says beside the screen about the last input (empty when nothing).
  async outcome() {
    return (await this.page.locator('#outcome').textContent()) || '';
  }

  // A click at a point of the page (in page pixels), answered and drawn.
  async clickAt(at) {
    await this.page.mouse.click(at.x, at.y);
    await this.idle();
    return this.page.evaluate(() => window.orvellaDisplay.lastInput());
  }

  // The start and state the page draws now.
  async drawn() {
    return this.page.evaluate(() => { const s = window.orvellaDisplay.state(); return { seq: s.seq, start: s.start }; });
  }

  // An input as a page of another moment would send it (a body text, sent as it stands).
  async sendRaw(path, body) {
    return this.page.evaluate(async ([p, b]) => {
      const res = await fetch(p, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: b });
      return { status: res.status, reply: await res.json() };
    }, [path, body]);
  }

  // Holds the picture (a PNG or JPEG file) in front of the camera; returns what the page says.
  async chooseCameraPicture(path) {
    await this.page.locator('#camera').waitFor({ state: 'visible', timeout: this.timeout });
    await this.page.evaluate(() => { document.getElementById('camera-result').textContent = ''; });
    await this.page.locator('#camera-file').setInputFiles(path);
    await this.page.waitForFunction(() => document.getElementById('camera-result').textContent !== '', null, { timeout: this.timeout });
    await this.idle();
    return this.page.locator('#camera-result').textContent();
  }

  // The badge on the app's icon (0 when none).
  async badge() {
    const text = await this.page.locator('#badge').textContent();
    return text ? Number(text) : 0;
  }

  // A screenshot of the screen alone (375 x 812) kept with the artefacts; returns its path.
  async screenshot(name, { check = false } = {}) {
    const path = join(this.artefacts, name);
    await this.page.locator('#screen').screenshot({ path, animations: 'disabled', caret: 'hide' });
    if (check) checkScreenshot(path);
    return path;
  }
}
