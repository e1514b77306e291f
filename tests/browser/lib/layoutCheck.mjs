// Checks a drawn screen by the views' frames, as the app laid them out (the state the page
// drew) and as the page set their texts:
//   - clipping: every view that shows something (a text, an image, a field, web content) lies
//     on the screen, inside every ancestor that clips, and inside every ancestor that draws a
//     box (a background or a border: a field's frame, a card);
//   - overlap: no two of them that belong to the same layer (the window's screen, a presented
//     alert, an alert view) cover each other, unless one holds the other;
//   - texts: no text runs out of its view (wider than a one-line label, taller than a label of
//     several lines).
// Returns the list of problems (empty when the screen is sound).

const EPSILON = 0.5;

function intersect(a, b) {
  const x0 = Math.max(a.x, b.x), y0 = Math.max(a.y, b.y);
  const x1 = Math.min(a.x + a.w, b.x + b.w), y1 = Math.min(a.y + a.h, b.y + b.h);
  return x1 - x0 > EPSILON && y1 - y0 > EPSILON ? { x: x0, y: y0, w: x1 - x0, h: y1 - y0 } : null;
}

function inside(inner, outer) {
  return inner.x >= outer.x - EPSILON && inner.y >= outer.y - EPSILON &&
    inner.x + inner.w <= outer.x + outer.w + EPSILON && inner.y + inner.h <= outer.y + outer.h + EPSILON;
}

function name(n) {
  const shown = (n.label && n.label.text) || (n.field && (n.field.placeholder || 'field')) ||
    (n.imageView && n.imageView.image && (n.imageView.image.name || 'image')) || (n.web && 'web content') || '';
  return `${n.class}${shown ? ` "${shown}"` : ''}`;
}

function showsSomething(n) {
  return (n.label && n.label.text) || n.field || (n.imageView && n.imageView.image) || n.web;
}

function drawsBox(n) {
  return !!(n.background || n.border);
}

// Every view that shows something, with its rectangle on the screen, the boxes around it and
// its layer.
function leaves(view) {
  const out = [];
  const screen = { x: 0, y: 0, w: view.screen.width, h: view.screen.height };
  const walk = (n, origin, boxes, layer, path) => {
    const [fx, fy, fw, fh] = n.frame;
    const rect = { x: origin.x + fx, y: origin.y + fy, w: fw, h: fh };
    if (showsSomething(n) && fw > 0 && fh > 0) out.push({ node: n, rect, boxes, layer, path });
    const around = [...boxes];
    if (n.clips || drawsBox(n)) around.push({ rect, node: n });
    // Child frames come in their parent's content coordinates (a scroll view's offset applied).
    (n.children || []).forEach((c, i) => walk(c, { x: rect.x, y: rect.y }, around, layer, [...path, i]));
  };
  if (view.window) {
    // The window's own subviews are its layers: the screen, then what was presented over it.
    (view.window.children || []).forEach((c, i) => walk(c, { x: 0, y: 0 }, [], `window ${i}`, [i]));
  }
  (view.alertViews || []).forEach((a, i) => walk(a, { x: 0, y: 0 }, [], `alert view ${i}`, [i]));
  return { out, screen };
}

function isAncestor(a, b) {
  return a.path.length < b.path.length && a.layer === b.layer && a.path.every((v, i) => b.path[i] === v);
}

// The problems of the state's frames.
export function frameProblems(state, { allowOverlap = [] } = {}) {
  const problems = [];
  const { out, screen } = leaves(state.view);
  for (const l of out) {
    if (!inside(l.rect, screen)) problems.push(`${name(l.node)} runs off the screen: ${JSON.stringify(l.rect)}`);
    for (const b of l.boxes)
      if (!inside(l.rect, b.rect))
        problems.push(`${name(l.node)} ${JSON.stringify(l.rect)} runs out of ${name(b.node)} ${JSON.stringify(b.rect)}`);
  }
  for (let i = 0; i < out.length; i++)
    for (let j = i + 1; j < out.length; j++) {
      const a = out[i], b = out[j];
      if (a.layer !== b.layer || isAncestor(a, b) || isAncestor(b, a)) continue;
      const both = `${name(a.node)} | ${name(b.node)}`;
      if (allowOverlap.some((pattern) => pattern.test(both))) continue;
      const common = intersect(a.rect, b.rect);
      if (common) problems.push(`${name(a.node)} ${JSON.stringify(a.rect)} overlaps ${name(b.node)} ${JSON.stringify(b.rect)}`);
    }
  return problems;
}

// The texts the page drew that run out of their views (measured in the page).
export async function textProblems(page) {
  return page.evaluate(() => {
    const found = [];
    for (const t of document.querySelectorAll('#view-root .text-inner')) {
      const box = t.parentElement.getBoundingClientRect();
      const drawn = t.getBoundingClientRect();
      const oneLine = t.classList.contains('one-line');
      const text = t.textContent;
      if (oneLine && drawn.width > box.width + 1) found.push(`"${text}" is ${drawn.width.toFixed(1)} wide in ${box.width.toFixed(1)}`);
      if (!oneLine && t.scrollHeight > box.height + 1) found.push(`"${text}" needs ${t.scrollHeight} in ${box.height.toFixed(1)} high`);
    }
    return found;
  });
}

// Throws with every problem of the screen the page shows now.
export async function checkLayout(display, what, options = {}) {
  const state = await display.page.evaluate(() => window.orvellaDisplay.state());
  const problems = [...frameProblems(state, options), ...(await textProblems(display.page))];
  if (problems.length) throw new Error(`the ${what} screen is not laid out soundly:\n  ${problems.join('\n  ')}`);
}
