// The display's page in the window it has: the whole screen shows, every control of the screen and
// of the panel beside it shows its middle inside the window and takes a click there, and nothing
// scrolls; and the places of everything a person clicks, to tell that nothing moved.
// Each reads the page as it is laid out now: resize the window with DisplayPage.resize, which
// waits until the page has laid itself out for the new size.
import assert from 'node:assert/strict';

// The panel's controls (the camera's only while the camera runs).
const PANEL_CONTROLS = ['app-leave', 'app-return', 'camera-file'];

// The controls the screen shows (buttons by their titles, fields by their placeholders): their
// middle on the page, their rectangle on the page and their frame in points of the screen.
export async function screenControls(page) {
  return page.evaluate(() => {
    const screenEl = document.getElementById('screen');
    const screen = screenEl.getBoundingClientRect();
    const points = screen.width / screenEl.offsetWidth;
    return [...document.querySelectorAll('#view-root .v')]
      .filter((e) => e.dataset.title !== undefined || e.dataset.placeholder !== undefined)
      .map((e) => {
        const r = e.getBoundingClientRect();
        return {
          name: e.dataset.title || e.dataset.placeholder,
          x: r.left + r.width / 2, y: r.top + r.height / 2,
          rect: [r.left, r.top, r.width, r.height],
          frame: [(r.left - screen.left) / points, (r.top - screen.top) / points, r.width / points, r.height / points],
        };
      });
  });
}

// Throws unless the page fits the window: nothing to scroll, the whole screen inside the window,
// and each of the panel's controls shown with its middle inside the window, where a click meets
// that control.
export async function checkFitsWindow(page, where) {
  const problems = await page.evaluate((ids) => {
    const found = [];
    const width = window.innerWidth, height = window.innerHeight;
    const scrolling = document.scrollingElement;
    if (scrolling.scrollWidth > width || scrolling.scrollHeight > height)
      found.push(`the page scrolls: it is ${scrolling.scrollWidth} x ${scrolling.scrollHeight}`);
    const s = document.getElementById('screen').getBoundingClientRect();
    if (s.left < 0 || s.top < 0 || s.right > width + 0.5 || s.bottom > height + 0.5)
      found.push(`the screen [${[s.left, s.top, s.right, s.bottom].map((v) => v.toFixed(1))}] lies partly outside the window`);
    for (const id of ids) {
      const e = document.getElementById(id);
      if (!e.getClientRects().length) continue;  // not shown
      const r = e.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      if (x < 0 || y < 0 || x >= width || y >= height) {
        found.push(`#${id}'s middle (${x.toFixed(1)}, ${y.toFixed(1)}) lies outside the window`);
        continue;
      }
      const met = document.elementFromPoint(x, y);
      if (!e.contains(met)) found.push(`a click at #${id}'s middle meets ${met ? met.id || met.tagName : 'nothing'}`);
    }
    return found;
  }, PANEL_CONTROLS);
  assert.deepEqual(problems, [], `${where}: the page does not fit the window:\n  ${problems.join('\n  ')}`);
}

// Clicks the middle of every control the screen shows, as the page draws it now, and checks that
// each middle lies inside the window and that each click is a tap the page sends at a point
// inside that control (a click on the panel, or anything else over the screen, sends none). The
// taps are answered here and never reach the app, so nothing changes. Returns the controls.
export async function controlsClickedAtTheirMiddle(page, display, where, { atLeast = 8 } = {}) {
  const sent = [];
  const answer = async (route) => {
    const body = JSON.parse(route.request().postData());
    sent.push(body);
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ landed: true, seq: body.seen, start: body.start }) });
  };
  await page.route('**/input/tap', answer);
  try {
    const controls = await screenControls(page);
    const { width, height } = page.viewportSize();
    assert.ok(controls.length >= atLeast, `${where}: the screen shows too few controls: ${JSON.stringify(controls)}`);
    for (const c of controls) {
      assert.ok(c.x >= 0 && c.y >= 0 && c.x < width && c.y < height,
        `${where}: the middle of "${c.name}" (${c.x.toFixed(1)}, ${c.y.toFixed(1)}) lies outside the window`);
      const before = sent.length;
      await page.mouse.click(c.x, c.y);
      await display.idle();
      assert.equal(sent.length, before + 1, `${where}: a click at the middle of "${c.name}" sent no tap`);
      const { x, y } = sent.at(-1);
      const [fx, fy, fw, fh] = c.frame;
      assert.ok(x >= fx && x <= fx + fw && y >= fy && y <= fy + fh,
        `${where}: the click at the middle of "${c.name}" (${JSON.stringify(c.frame)}) tapped ${x}, ${y}`);
    }
    return controls;
  } finally {
    await page.unroute('**/input/tap', answer);
  }
}

// Where the screen and every control a person clicks lie on the page now (rounded to a
// hundredth of a pixel): { screen, '<title or placeholder>': [x, y, w, h], '#app-leave': ... }.
export async function placesOfControls(page) {
  const round = (r) => r.map((v) => Math.round(v * 100) / 100);
  const places = {};
  for (const c of await screenControls(page)) places[c.name] = round(c.rect);
  const panel = await page.evaluate((ids) => {
    const out = {};
    const s = document.getElementById('screen').getBoundingClientRect();
    out.screen = [s.left, s.top, s.width, s.height];
    for (const id of ids) {
      const e = document.getElementById(id);
      if (!e.getClientRects().length) continue;
      const r = e.getBoundingClientRect();
      out[`#${id}`] = [r.left, r.top, r.width, r.height];
    }
    return out;
  }, PANEL_CONTROLS);
  for (const [name, r] of Object.entries(panel)) places[name] = round(r);
  return places;
}

// Throws when the screen, or a control found in both, lies elsewhere or has another size.
export function checkNothingMoved(before, after, where) {
  const moved = Object.keys(before).filter((name) => name in after && JSON.stringify(before[name]) !== JSON.stringify(after[name]))
    .map((name) => `${name}: ${JSON.stringify(before[name])} -> ${JSON.stringify(after[name])}`);
  assert.ok('screen' in after, `${where}: the screen is gone`);
  assert.deepEqual(moved, [], `${where}: controls moved:\n  ${moved.join('\n  ')}`);
}

// How many lines the text of the element takes as drawn.
export async function linesOf(page, selector) {
  return page.evaluate((sel) => {
    const e = document.querySelector(sel);
    const range = document.createRange();
    range.selectNodeContents(e);
    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  }, selector);
}
