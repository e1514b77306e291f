'use strict';
// Draws the key window that the display serves and sends taps, typing, alert buttons, prompt
// answers and camera pictures back. The server sends the whole state after every change
// (server-sent events "state"); every view is an absolutely placed box in points.
//
// Every state carries its number and the identity of the display's start: numbers count from
// each start of the app, so a state of another start is drawn at once, whatever its number.
// A person's inputs go to the app one after another, in the order they were made; each names
// the start and the state it was made on, so the app refuses one made on a screen it has left.
(() => {
  const $ = (id) => document.getElementById(id);
  const screenEl = $('screen'), root = $('view-root'), keyboard = $('keyboard');
  const promptEl = $('prompt'), statusEl = $('status'), outcomeEl = $('outcome');

  let state = null;        // the last state received
  let screen = { width: 375, height: 812 };
  let renderedSeq = 0;     // the sequence number drawn
  let renderedStart = null;  // the start of the app it belongs to
  let awaitedSeq = 0;      // the highest sequence number an input reply of that start named
  let inFlight = 0;        // inputs sent and not yet answered
  let idleWaiters = [];
  let cameraPicture = null;  // object URL of the picture last chosen for the camera
  let lastInput = null;      // { path, status, reply } of the input answered last
  const inputLog = [];       // every input answered, in order (the last 200)
  const promptsSeen = [];    // the ids of the key prompts drawn, in order

  // ---- drawing -------------------------------------------------------------------------------

  function el(tag, className) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    return e;
  }

  function fontStyle(target, f) {
    if (!f) return;
    target.style.fontSize = f.size + 'px';
    let weight = 400;
    if (f.bold || /bold|heavy|black/i.test(f.name)) weight = 700;
    else if (/semibold|medium/i.test(f.name)) weight = 500;
    else if (/light|thin/i.test(f.name)) weight = 300;
    target.style.fontWeight = String(weight);
    // A named font of the app comes first; the system font of the same size stands in when the
    // browser does not have it (as on the device when the font file is missing).
    const system = 'system-ui, sans-serif, "Noto Color Emoji"';
    target.style.fontFamily = f.system ? system : `"${String(f.name).replace(/["\\]/g, '')}", ${system}`;
    target.dataset.font = f.name;
    if (f.fallback) target.dataset.fontFallback = 'system';
  }

  function corners(radius, mask) {
    if (mask === undefined) return radius + 'px';
    const r = (bit) => ((mask & bit) ? radius : 0) + 'px';
    return `${r(1)} ${r(2)} ${r(8)} ${r(4)}`;  // top-left, top-right, bottom-right, bottom-left
  }

  function withOpacity(hex, opacity) {
    const m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(hex);
    if (!m) return hex;
    const a = (m[2] ? parseInt(m[2], 16) / 255 : 1) * opacity;
    return '#' + m[1] + Math.round(Math.max(0, Math.min(1, a)) * 255).toString(16).padStart(2, '0');
  }

  // A text with its attribute runs (ranges in UTF-16 units, as JavaScript strings count).
  function richText(target, text, runs) {
    if (!runs || !runs.length) {
      target.textContent = text;
      return;
    }
    const cuts = new Set([0, text.length]);
    for (const r of runs) {
      cuts.add(Math.min(text.length, r.start));
      cuts.add(Math.min(text.length, r.start + r.length));
    }
    const points = [...cuts].sort((a, b) => a - b);
    for (let i = 0; i + 1 < points.length; i++) {
      const from = points[i], to = points[i + 1];
      const span = el('span');
      span.textContent = text.slice(from, to);
      for (const r of runs) {
        if (r.start > from || r.start + r.length < to) continue;
        if (r.color) span.style.color = r.color;
        if (r.font) fontStyle(span, r.font);
        if (r.underline) {
          span.classList.add('underline');
          if (r.underlineColor) span.style.textDecorationColor = r.underlineColor;
        }
      }
      target.append(span);
    }
  }

  function drawLabel(box, t) {
    if (!t.text) return;
    const outer = el('div', 'text');
    const inner = el('div', 'text-inner');
    inner.style.textAlign = t.align;
    inner.style.color = t.color;
    fontStyle(inner, t.font);
    if (t.lines === 1) inner.classList.add('one-line');
    else if (t.lines > 1) {
      inner.classList.add('clamped');
      inner.style.maxHeight = `${t.lines * 1.2}em`;
    }
    richText(inner, t.text, t.runs);
    outer.append(inner);
    box.append(outer);
    box.dataset.text = t.text;
  }

  function drawField(box, f) {
    const field = el('div', 'field ' + f.border + (f.enabled ? '' : ' disabled'));
    field.style.justifyContent = f.align === 'center' ? 'center' : f.align === 'right' ? 'flex-end' : 'flex-start';
    fontStyle(field, f.font);
    if (f.text) {
      const t = el('span', 'typed');
      t.textContent = f.text;
      t.style.color = f.color;
      field.append(t);
    } else if (f.placeholder && !f.editing) {
      const p = el('span', 'placeholder');
      p.textContent = f.placeholder;
      if (f.placeholderColor) p.style.color = f.placeholderColor;
      field.append(p);
    }
    if (f.editing) {
      const caret = el('span', 'caret');
      caret.style.background = f.tint;
      field.append(caret);
      if (!f.text && f.placeholder) {
        const p = el('span', 'placeholder');
        p.textContent = f.placeholder;
        if (f.placeholderColor) p.style.color = f.placeholderColor;
        field.append(p);
      }
    }
    box.append(field);
    box.dataset.placeholder = f.placeholder;
    if (f.secure) box.dataset.secure = 'true';
    if (f.editing) box.dataset.editing = 'true';
    if (f.text) box.dataset.text = f.text;
  }

  // The app lays a one-line text out at the width it measures for it; a face of this browser
  // that sets it wider is narrowed to that width, so the text never runs out of its view (over
  // its neighbours, or past the screen's edge).
  function fitTexts() {
    for (const t of root.querySelectorAll('.text-inner.one-line, .nav-title-text')) {
      const room = t.parentElement.clientWidth;
      const wide = t.scrollWidth;
      if (room <= 0 || wide <= room + 0.5) continue;
      // A label's text starts at its left edge when too wide; a bar's title is centred.
      t.style.transformOrigin = t.classList.contains('nav-title-text') ? 'center' : 'left';
      t.style.transform = `scaleX(${(room / wide).toFixed(4)})`;
    }
  }

  // An image: our own picture for a name, the bytes it was made of, or what was drawn into it.
  function drawImage(target, img, mode) {
    const holder = el('div', 'picture');
    let shown;
    if (img.name) {
      shown = window.orvellaPictures.picture(img.name, img.tint);
      shown.setAttribute('preserveAspectRatio', mode === 'fill' ? 'none' : mode === 'cover' ? 'xMidYMid slice' : 'xMidYMid meet');
      target.dataset.image = img.name;
    } else if (img.data) {
      shown = el('img');
      shown.src = img.data;
      shown.alt = '';
      shown.style.objectFit = mode === 'fill' ? 'fill' : mode === 'cover' ? 'cover' : mode === 'contain' ? 'contain' : 'none';
    } else if (img.drawn) {
      shown = el('div', 'drawn');
      shown.textContent = img.drawn;
    } else {
      shown = window.orvellaPictures.picture('', img.tint);
    }
    if (mode === 'fill' || mode === 'contain' || mode === 'cover' || img.drawn) {
      shown.style.width = '100%';
      shown.style.height = '100%';
    } else {
      shown.style.width = img.size[0] + 'px';
      shown.style.height = img.size[1] + 'px';
      holder.style.alignItems = mode === 'top' ? 'flex-start' : mode === 'bottom' ? 'flex-end' : 'center';
      holder.style.justifyContent = mode === 'left' ? 'flex-start' : mode === 'right' ? 'flex-end' : 'center';
    }
    holder.append(shown);
    target.append(holder);
  }

  // Web content is laid out here (the page is the web view's engine) in a shadow root of its
  // own, as the text it reads as: no script runs (none is kept, and the page's policy forbids
  // inline ones), nothing submits or goes anywhere (links and forms lose their targets), and
  // nothing loads from elsewhere. It shows at its scroll view's content offset; once drawn, its
  // size is reported back so that the scroll view scrolls over exactly what is laid out.
  const WEB_STYLE = ':host { all: initial; display: block; position: absolute; inset: 0; overflow: hidden; '
    + 'background: #fff; color: #000; font: 16px/1.3 system-ui, sans-serif, "Noto Color Emoji"; } '
    + '.doc { display: flow-root; padding: 8px; overflow-wrap: anywhere; } img { max-width: 100%; }';
  let webContents = [];      // { content, host, web } drawn by the last render
  const webReported = new Map();  // ref -> "load:width:height" last reported

  function drawWeb(box, web) {
    const doc = new DOMParser().parseFromString(web.html || '', 'text/html');
    doc.querySelectorAll('script, meta, base, iframe, frame, object, embed, link, template, noscript').forEach((n) => n.remove());
    doc.querySelectorAll('*').forEach((n) => {
      for (const a of [...n.attributes]) {
        const name = a.name.toLowerCase();
        const inlinePicture = name === 'src' && /^data:image\//i.test(a.value.trim());
        if (/^on/.test(name) || (['href', 'action', 'formaction', 'target', 'ping', 'srcset', 'src', 'xlink:href'].includes(name) && !inlinePicture))
          n.removeAttribute(a.name);
      }
    });
    const host = el('div', 'web');
    host.dataset.ref = String(web.ref);
    const shadow = host.attachShadow({ mode: 'open' });
    const style = document.createElement('style');
    style.textContent = WEB_STYLE;
    const content = el('div', 'doc');
    for (const s of doc.head ? doc.head.querySelectorAll('style') : []) content.append(document.importNode(s, true));
    if (doc.body) for (const n of [...doc.body.childNodes]) content.append(document.importNode(n, true));
    const [ox, oy] = web.offset || [0, 0];
    if (web.textSize > 0 && web.textSize <= 1000) content.style.fontSize = `${web.textSize}%`;
    content.style.transform = `translate(${-ox}px, ${-oy}px)`;
    shadow.append(style, content);
    box.append(host);
    box.dataset.text = doc.body ? doc.body.textContent.trim() : '';
    webContents.push({ content, host, web });
  }

  // The size each drawn web content was laid out at, told to the app when it changed.
  function reportWebLayouts() {
    for (const { content, host, web } of webContents) {
      if (!content.isConnected) continue;
      const width = Math.max(Math.ceil(content.scrollWidth), Math.round(host.clientWidth));
      const height = Math.ceil(content.scrollHeight);
      const key = `${web.load}:${width}:${height}`;
      const [cw, ch] = web.content || [0, 0];
      if ((Math.abs(cw - width) < 1 && Math.abs(ch - height) < 1) || webReported.get(web.ref) === key) continue;
      webReported.set(web.ref, key);
      send('/web-layout', { ref: web.ref, load: web.load, width, height }, 'application/json', false);
    }
  }

  function drawNavigationBar(box, bar) {
    if (!box.style.backgroundColor) box.style.backgroundColor = bar.barTint || (bar.translucent ? '#f9f9f9f0' : '#f9f9f9');
    box.style.boxShadow = '0 0.5px 0 rgba(0, 0, 0, 0.3)';
    if (!bar.title) return;
    const title = el('div', 'nav-title');
    const text = el('span', 'nav-title-text');
    text.textContent = bar.title;
    title.append(text);
    if (bar.titleColor) title.style.color = bar.titleColor;
    if (bar.titleFont) fontStyle(title, bar.titleFont);
    box.append(title);
    box.dataset.text = bar.title;
  }

  function drawProgress(box, p) {
    if (p.mode === 'text') return;
    const [x, y, w, h] = p.spinner;
    const s = el('div', 'spinner' + (p.mode === 'progress' ? ' progress' : ''));
    Object.assign(s.style, { left: x + 'px', top: y + 'px', width: w + 'px', height: h + 'px' });
    if (p.mode === 'progress') {
      const deg = Math.round(p.value * 360);
      s.style.background = `conic-gradient(rgba(0,0,0,.65) ${deg}deg, rgba(0,0,0,.15) ${deg}deg)`;
      s.style.mask = 'radial-gradient(circle, transparent 55%, #000 56%)';
    }
    box.append(s);
  }

  function drawPointer(box, tooltip, background) {
    const [tx, ty] = tooltip.tip;
    const p = el('div', 'pointer');
    const half = 8, size = Math.abs(ty) > 0 ? Math.min(12, Math.abs(ty)) : 12;
    p.style.left = (tx - half) + 'px';
    p.style.borderLeft = `${half}px solid transparent`;
    p.style.borderRight = `${half}px solid transparent`;
    if (tooltip.direction === 'up') {
      p.style.top = (ty) + 'px';
      p.style.borderBottom = `${size}px solid ${background || '#000'}`;
    } else {
      p.style.top = (ty - size) + 'px';
      p.style.borderTop = `${size}px solid ${background || '#000'}`;
    }
    box.append(p);
  }

  // The page's hint over the camera's view says where the panel with the camera's control lies.
  function cameraCaption() {
    if (cameraPicture) return 'Camera';
    return `Camera: choose a picture ${fitted && fitted.arrangement === 'below' ? 'below' : 'beside'} the screen`;
  }

  function drawCamera(box) {
    const c = el('div', 'camera');
    if (cameraPicture) {
      const img = el('img');
      img.src = cameraPicture;
      img.alt = '';
      c.append(img);
    }
    const caption = el('span', 'caption');
    caption.textContent = cameraCaption();
    c.append(caption);
    box.append(c);
  }

  function drawView(n) {
    const box = el('div', 'v');
    box.dataset.class = n.class;
    if (n.id) box.dataset.id = n.id;
    const [x, y, w, h] = n.frame;
    box.style.left = x + 'px';
    box.style.top = y + 'px';
    box.style.width = w + 'px';
    box.style.height = h + 'px';
    if (n.alpha !== undefined) box.style.opacity = String(n.alpha);
    if (n.background) box.style.backgroundColor = n.background;
    if (n.cornerRadius) box.style.borderRadius = corners(n.cornerRadius, n.corners);
    if (n.clips) box.classList.add('clips');
    if (n.transform) box.style.transform = `matrix(${n.transform.join(',')})`;
    if (n.shadow) box.style.boxShadow = `0 3px ${n.shadow.radius * 2}px ${withOpacity(n.shadow.color, n.shadow.opacity)}`;
    if (n.border) {
      box.classList.add('bordered');
      box.style.setProperty('--border-width', n.border.width + 'px');
      box.style.setProperty('--border-color', n.border.color);
    }

    if (n.label) drawLabel(box, n.label);
    else if (n.field) drawField(box, n.field);
    else if (n.imageView && n.imageView.image) drawImage(box, n.imageView.image, n.imageView.mode);
    else if (n.navigationBar) drawNavigationBar(box, n.navigationBar);
    else if (n.progress) drawProgress(box, n.progress);
    else if (n.camera) drawCamera(box);
    if (n.button) {
      box.dataset.title = n.button.title;
      if (!n.button.enabled) box.dataset.disabled = 'true';
      if (n.button.backgroundImage) drawImage(box, n.button.backgroundImage, 'fill');
    }
    for (const child of n.children || []) box.append(drawView(child));
    if (n.web) drawWeb(box, n.web);
    if (n.scroll) box.dataset.scroll = n.scroll.enabled ? 'true' : 'false';
    if (n.tooltip) drawPointer(box, n.tooltip, n.background);
    if (n.cell && n.cell.accessory !== 'none') {
      const a = el('div', 'accessory');
      a.textContent = n.cell.accessory === 'checkmark' ? '\u2713' : n.cell.accessory === 'detail' ? '\u24d8' : '\u203a';
      box.append(a);
    }
    return box;
  }

  function render() {
    webContents = [];
    const view = state && state.view;
    if (view && view.screen) screen = view.screen;
    screenEl.style.width = screen.width + 'px';
    screenEl.style.height = screen.height + 'px';
    const frag = document.createDocumentFragment();
    if (view && view.window) {
      frag.append(drawView(view.window));
      if (view.alertViews.length) {
        frag.append(el('div', 'dim'));
        for (const alert of view.alertViews) frag.append(drawView(alert));
      }
    }
    root.replaceChildren(frag);
    fitTexts();
    reportWebLayouts();
    $('no-window').hidden = !!(view && view.window);

    const badge = $('badge');
    badge.hidden = !(view && view.badge > 0);
    badge.textContent = view && view.badge > 0 ? String(view.badge) : '';
    // The camera's controls sit beside the screen (below it in a narrow window), in room kept for
    // them: their coming moves nothing. They are not offered while the person is away from the
    // app (its screen shows that instead): a picture is held in front of an app in use.
    $('camera').hidden = !(view && view.camera) || appAway();

    // Leaving the app and coming back: the person's controls beside the screen; while the app is
    // in the background the screen shows that instead of the app.
    $('away').hidden = !appAway();
    showAppControls();
    if (!fitted || fitted.screen.width !== screen.width || fitted.screen.height !== screen.height) fitScreen();

    const p = state && state.prompt;
    promptEl.hidden = !p;
    if (p) {
      if (promptsSeen[promptsSeen.length - 1] !== p.id) promptsSeen.push(p.id);
      promptEl.dataset.id = String(p.id);
      $('prompt-reason').textContent = p.reason;
      $('prompt-reason').hidden = !p.reason;
      $('prompt-queue').hidden = p.waiting <= 1;
      $('prompt-queue').textContent = p.waiting > 1 ? `${p.waiting - 1} more waiting` : '';
    }
    if (view && view.ignoring) statusEl.textContent = 'Connected: the app ignores touches right now.';
  }

  // Draws a state unless the page has drawn a newer one of the same start already; a state of
  // another start (the app restarted) is drawn at once. A state came, so the app can be reached:
  // what the page said about it being out of reach is no longer true.
  function apply(next) {
    if (!next) return;
    if (outcomeEl.dataset.refusal === 'unreachable') personActs();
    const restarted = next.start !== renderedStart;
    if (!restarted && next.seq < renderedSeq) return;
    if (restarted) awaitedSeq = 0;
    state = next;
    render();
    renderedSeq = next.seq;
    renderedStart = next.start;
    settle();
  }

  // Whether a state named by the app (an input's reply, the stream's "alive") is one the page
  // has not drawn: a newer one, or one of another start.
  function ahead(seq, start) {
    return start !== renderedStart || seq > renderedSeq;
  }

  // Asks for the state now: the app is ahead of what the page drew (an input's reply named a
  // newer state, or the stream said so) and the stream has not brought it yet.
  let fetching = null;
  function catchUp() {
    if (fetching) return fetching;
    fetching = fetch('/state', { cache: 'no-store' })
      .then((res) => (res.ok ? res.json() : null))
      .then((next) => apply(next))
      .catch(() => {})
      .finally(() => { fetching = null; settle(); });
    return fetching;
  }

  // Resolves once the page has drawn everything the replies so far named.
  function drawnUp() {
    return new Promise((resolve) => {
      const check = () => {
        if (renderedSeq >= awaitedSeq) return resolve();
        catchUp().then(() => setTimeout(check, renderedSeq >= awaitedSeq ? 0 : 50));
      };
      check();
    });
  }

  // ---- input ---------------------------------------------------------------------------------

  let chain = Promise.resolve();

  // What the person acted on: the start and the state the page had drawn.
  function made() {
    return { seen: renderedSeq, start: renderedStart };
  }

  // Inputs go one after another, in the order they were made. Answers to the prompt do not
  // wait behind them: the main thread may be waiting for that very answer. `body` may be a
  // function, called when the input's turn comes (with the states its forerunners led to
  // drawn); it may give null, and the input is not sent.
  function send(path, body, contentType = 'application/json', ordered = true) {
    inFlight++;
    const run = (ordered ? chain : Promise.resolve()).then(async () => {
      const sent = typeof body === 'function' ? await body() : body;
      if (sent === null) return { status: 0, reply: null, skipped: true };
      try {
        const res = await fetch(path, {
          method: 'POST',
          headers: { 'Content-Type': contentType },
          body: contentType === 'application/json' ? JSON.stringify(sent) : sent,
        });
        let reply = null;
        try { reply = await res.json(); } catch (e) { reply = null; }
        return { status: res.status, reply };
      } catch (e) {
        return { status: 0, reply: { error: 'the display cannot be reached' } };
      }
    }).then((r) => {
      inFlight--;
      if (!r.skipped) {
        // The log keeps the person's inputs (the page's own reports of web layouts are none).
        if (path !== '/web-layout') {
          lastInput = { path, status: r.status, reply: r.reply };
          inputLog.push(lastInput);
          if (inputLog.length > 200) inputLog.shift();
        }
        if (r.reply && typeof r.reply.seq === 'number') {
          if (r.reply.start === renderedStart) awaitedSeq = Math.max(awaitedSeq, r.reply.seq);
          if (ahead(r.reply.seq, r.reply.start)) catchUp();
        }
        report(path, r);
      }
      settle();
      return r;
    });
    if (ordered) chain = run;
    return run;
  }

  // What the person sent, by the path it went to, in their words.
  const INPUT_WORDS = {
    tap: 'tap', scroll: 'scroll', type: 'typing', key: 'key', alert: 'answer', app: 'request to leave or come back',
    prompt: 'answer', camera: 'picture',
  };

  // A refusal, in the person's words, stays beside the screen until the person's next input (or
  // until it is no longer true: an app out of reach is reached again); what landed says nothing.
  function report(path, r) {
    if (path === '/web-layout') return;
    const what = path.replace(/^\/(input\/)?/, '');
    if (r.status === 0) {
      outcomeEl.textContent = `The app cannot be reached, so your ${INPUT_WORDS[what] || 'input'} did not arrive. ` +
        'Wait until the app shows again, then try once more.';
      outcomeEl.dataset.refusal = 'unreachable';
    } else if (r.status === 200 && r.reply && r.reply.landed === false) {
      outcomeEl.textContent = r.reply.message || r.reply.reason;
      outcomeEl.dataset.refusal = r.reply.refusal || '';
    } else if (r.status === 202) {
      outcomeEl.textContent = 'The app is busy: it takes your input in its turn.';
      outcomeEl.dataset.refusal = 'queued';
    } else if (r.status !== 200) {
      outcomeEl.textContent = `${what}: ${r.reply && r.reply.error ? r.reply.error : 'failed (' + r.status + ')'}`;
      outcomeEl.dataset.refusal = 'error';
    }
  }

  // The person acts again: what was said about the last input has been read.
  function personActs() {
    outcomeEl.textContent = '';
    delete outcomeEl.dataset.refusal;
  }

  function settle() {
    if (inFlight > 0 || renderedSeq < awaitedSeq) return;
    const waiters = idleWaiters;
    idleWaiters = [];
    waiters.forEach((w) => w());
  }

  function focusKeyboard() {
    keyboard.focus({ preventScroll: true });
  }

  // Where the mouse is, in points of the screen.
  function screenPoint(ev) {
    const r = screenEl.getBoundingClientRect();
    const x = (ev.clientX - r.left) * (screen.width / r.width);
    const y = (ev.clientY - r.top) * (screen.height / r.height);
    return x >= 0 && y >= 0 && x < screen.width && y < screen.height ? { x, y } : null;
  }

  // The last tap, while the app has not answered it: typing made meanwhile goes where it puts
  // the caret.
  let lastTap = null;

  function tap(x, y) {
    const t = send('/input/tap', { x, y, ...made() });
    const entry = { reply: t, answered: false };
    lastTap = entry;
    t.then(() => { entry.answered = true; });
    return t;
  }

  // A click is a tap; it names the state the person saw. While the key prompt shows, a click
  // beside its sheet is a tap on the screen too: the app refuses it and says why.
  let dragged = false;
  screenEl.addEventListener('click', (ev) => {
    if (dragged) { dragged = false; return; }
    if (ev.target.closest && ev.target.closest('#prompt .sheet')) return;
    const at = screenPoint(ev);
    if (at) {
      personActs();
      tap(at.x, at.y);
    }
    focusKeyboard();
  });

  // Scrolling: the wheel, and a drag with the button held (the content follows the pointer).
  // Scrolls go in order with the other inputs; those made on the same drawn state while one is
  // on its way add up.
  let pendingScroll = null;
  function scrollBy(at, dx, dy) {
    if (!dx && !dy) return;
    const on = made();
    if (pendingScroll && pendingScroll.x === at.x && pendingScroll.y === at.y && pendingScroll.seen === on.seen &&
        pendingScroll.start === on.start) {
      pendingScroll.dx += dx;
      pendingScroll.dy += dy;
      return;
    }
    const s = { x: at.x, y: at.y, dx, dy, ...on };
    pendingScroll = s;
    const limit = (v) => Math.max(-10000, Math.min(10000, v));
    send('/input/scroll', () => {
      if (pendingScroll === s) pendingScroll = null;
      return { x: s.x, y: s.y, dx: limit(s.dx), dy: limit(s.dy), seen: s.seen, start: s.start };
    });
  }
  screenEl.addEventListener('wheel', (ev) => {
    if (ev.target.closest && ev.target.closest('#prompt')) return;
    ev.preventDefault();
    const at = screenPoint(ev);
    if (!at) return;
    personActs();
    const unit = ev.deltaMode === 1 ? 16 : ev.deltaMode === 2 ? screen.height : 1;
    scrollBy(at, ev.deltaX * unit, ev.deltaY * unit);
  }, { passive: false });

  let drag = null;
  screenEl.addEventListener('mousedown', (ev) => {
    if (ev.button !== 0 || (ev.target.closest && ev.target.closest('#prompt'))) return;
    const at = screenPoint(ev);
    if (at) drag = { at, x: ev.clientX, y: ev.clientY, moving: false };
  });
  window.addEventListener('mousemove', (ev) => {
    if (!drag || !(ev.buttons & 1)) return;
    const dx = ev.clientX - drag.x, dy = ev.clientY - drag.y;
    if (!drag.moving && Math.hypot(dx, dy) < 6) return;
    if (!drag.moving) personActs();
    drag.moving = true;
    drag.x = ev.clientX;
    drag.y = ev.clientY;
    // The content follows the pointer: the pixels it moved are points of the screen as drawn.
    const points = screen.width / screenEl.getBoundingClientRect().width;
    scrollBy(drag.at, -dx * points, -dy * points);
  });
  window.addEventListener('mouseup', () => {
    if (drag && drag.moving) dragged = true;
    drag = null;
  });

  // The field drawn as editing (its reference), once everything sent before has been drawn.
  function editingField() {
    let found = null;
    const walk = (n) => {
      if (!n || found !== null) return;
      if (n.field && n.field.editing) found = n.field.ref;
      for (const c of n.children || []) walk(c);
    };
    if (state && state.view) {
      walk(state.view.window);
      for (const a of state.view.alertViews || []) walk(a);
    }
    return found;
  }

  // Typing and keys go into the field shown as editing when their turn comes, which is the one
  // the taps before them made editing; typing made after a tap that the app refused is not
  // sent (it was meant for what that tap would have made editing), and the refusal stays.
  function sendTyping(path, fields) {
    const after = lastTap && !lastTap.answered ? lastTap.reply : null;
    return send(path, async () => {
      if (after) {
        const r = await after;
        if (r.status === 200 && r.reply && r.reply.landed === false) return null;
      }
      await drawnUp();
      const field = editingField();
      return field === null ? { ...fields, start: renderedStart } : { ...fields, field, start: renderedStart };
    });
  }

  function flushKeyboard() {
    const typed = keyboard.value;
    keyboard.value = '';
    const text = typed.replace(/[\u0000-\u001f\u007f]/g, '');
    if (text) sendTyping('/input/type', { text });
  }
  keyboard.addEventListener('keydown', (ev) => {
    if (ev.isComposing) return;
    personActs();
    if (ev.key === 'Backspace' || ev.key === 'Enter') {
      ev.preventDefault();
      flushKeyboard();
      sendTyping('/input/key', { key: ev.key });
    }
  });
  keyboard.addEventListener('input', (ev) => { if (!ev.isComposing) flushKeyboard(); });
  keyboard.addEventListener('compositionend', flushKeyboard);
  keyboard.addEventListener('paste', (ev) => {
    ev.preventDefault();
    personActs();
    const text = (ev.clipboardData.getData('text/plain') || '').replace(/[\u0000-\u001f\u007f]+/g, ' ').trim();
    if (text) sendTyping('/input/type', { text, paste: true });
  });
  document.addEventListener('keydown', (ev) => {
    if (document.activeElement !== keyboard && !(ev.target instanceof HTMLInputElement) && !(ev.target instanceof HTMLButtonElement))
      focusKeyboard();
  });

  // The prompt's answer names the prompt and the state the person answered on; the app takes it
  // only once the prompt has been shown for a moment (a double tap's second tap never answers it).
  function answerPrompt(answer) {
    return send('/prompt', { id: Number(promptEl.dataset.id), answer, ...made() }, 'application/json', false);
  }
  promptEl.addEventListener('click', (ev) => {
    const button = ev.target.closest('button[data-answer]');
    if (!button || promptEl.hidden) return;
    personActs();
    answerPrompt(button.dataset.answer);
    focusKeyboard();
  });

  // Leaving the app (to the device's home screen) and coming back to it. Both controls stay in
  // their places; only the one that applies to what the page draws is enabled, and neither while
  // one of them is on its way (until what it led to is drawn): the second click of a double click
  // meets a disabled control, never the other one.
  let appAsked = false;
  function appAway() {
    return !!(state && state.view && state.view.app === 'background');
  }
  function showAppControls() {
    $('app-leave').disabled = appAsked || appAway();
    $('app-return').disabled = appAsked || !appAway();
  }
  function leaveOrReturn(action) {
    appAsked = true;
    showAppControls();
    return send('/input/app', { action, start: renderedStart }).then(async (r) => {
      await drawnUp();
      appAsked = false;
      showAppControls();
      return r;
    });
  }
  $('app-leave').addEventListener('click', () => { personActs(); leaveOrReturn('leave'); focusKeyboard(); });
  $('app-return').addEventListener('click', () => { personActs(); leaveOrReturn('return'); focusKeyboard(); });

  $('camera-file').addEventListener('change', async (ev) => {
    const file = ev.target.files && ev.target.files[0];
    if (!file) return;
    personActs();
    if (cameraPicture) URL.revokeObjectURL(cameraPicture);
    cameraPicture = URL.createObjectURL(file);
    render();
    const r = await send('/camera', file, file.type || 'application/octet-stream');
    $('camera-result').textContent = r.status === 200
      ? `The camera saw ${r.reply.codes} code${r.reply.codes === 1 ? '' : 's'}.`
      : (r.reply && r.reply.error) || `The picture was not taken (${r.status}).`;
    ev.target.value = '';
  });

  // ---- the window's room -----------------------------------------------------------------------

  // The screen is drawn as large as the window lets it (never larger than its points), with the
  // panel beside it or, where that leaves the screen larger, below it, and nothing to scroll
  // (from 360 x 640 up; the screen is never drawn under half its size). The scale follows the
  // window alone: the panel keeps a fixed room for its texts and for the camera's controls, so
  // nothing the app or the page says moves the screen or a control while the person uses them.
  // Clicks map to points of the screen by where it is drawn (screenPoint). The rooms of both
  // arrangements are the style sheet's (its custom properties).
  const MIN_SCALE = 0.5;
  const stageEl = $('stage'), screenBox = $('screen-box');
  let fitted = null;  // what the page laid out for: { window, arrangement, scale }
  function fitScreen() {
    const rooms = getComputedStyle(document.documentElement);
    const room = (name) => parseFloat(rooms.getPropertyValue(name)) || 0;
    const width = document.documentElement.clientWidth, height = document.documentElement.clientHeight;
    const fit = (across, down) => Math.min(1, across / screen.width, down / screen.height);
    const besidePad = room('--beside-pad'), belowPad = room('--below-pad');
    const beside = fit(width - 2 * besidePad - room('--beside-gap') - room('--panel-width'), height - 2 * besidePad);
    const below = fit(width - 2 * belowPad, height - 2 * belowPad - room('--below-gap') - room('--panel-room'));
    const arrangement = beside >= below ? 'beside' : 'below';
    const scale = Math.max(MIN_SCALE, Math.max(beside, below));
    stageEl.classList.toggle('below', arrangement === 'below');
    const arranged = !fitted || fitted.arrangement !== arrangement;
    screenBox.style.width = screen.width * scale + 'px';
    screenBox.style.height = screen.height * scale + 'px';
    document.documentElement.style.setProperty('--screen-scale', String(scale));
    fitted = { window: { width: window.innerWidth, height: window.innerHeight }, screen: { ...screen }, arrangement, scale };
    if (arranged) for (const caption of root.querySelectorAll('.camera .caption')) caption.textContent = cameraCaption();
  }
  window.addEventListener('resize', fitScreen);
  fitScreen();

  // ---- connection ----------------------------------------------------------------------------

  // The stream of states. It says "alive" when quiet; a stream that stays silent longer, or
  // that the server closed, is opened again, and a state the page missed is fetched.
  const QUIET_LIMIT = 12000;
  let events = null, lastHeard = 0;
  function follow() {
    if (events) events.close();
    lastHeard = Date.now();
    events = new EventSource('/events');
    events.addEventListener('state', (ev) => {
      lastHeard = Date.now();
      statusEl.textContent = 'Connected.';
      apply(JSON.parse(ev.data));
    });
    events.addEventListener('alive', (ev) => {
      lastHeard = Date.now();
      const alive = JSON.parse(ev.data);
      if (ahead(alive.seq, alive.start)) catchUp();
    });
    events.addEventListener('error', () => {
      statusEl.textContent = 'The app is not reachable; trying again…';
      if (events.readyState === EventSource.CLOSED) setTimeout(follow, 500);
    });
  }
  setInterval(() => { if (Date.now() - lastHeard > QUIET_LIMIT) { follow(); catchUp(); } }, 1000);
  follow();
  focusKeyboard();

  // For scripted browsers: wait until every input is answered and its result drawn.
  window.orvellaDisplay = {
    idle: () => new Promise((resolve) => { idleWaiters.push(resolve); settle(); }),
    // The window size the page last laid the screen and the panel out for, the arrangement
    // ('beside' or 'below') and the screen's scale: what is drawn once the window has that size.
    layout: () => fitted && { window: { ...fitted.window }, arrangement: fitted.arrangement, scale: fitted.scale },
    state: () => state,
    lastInput: () => lastInput,
    inputs: () => inputLog.slice(),
    promptsSeen: () => promptsSeen.slice(),
    tap: (x, y) => tap(x, y),
    scroll: (x, y, dx, dy) => { scrollBy({ x, y }, dx, dy); return chain; },
    type: (text) => sendTyping('/input/type', { text }),
    key: (key) => sendTyping('/input/key', { key }),
    alertButton: (index) => send('/input/alert', { index, ...made() }),
    answerPrompt: (answer) => answerPrompt(answer),
    leaveOrReturn: (action) => leaveOrReturn(action),
  };
})();
