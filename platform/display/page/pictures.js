'use strict';
// Pictures of our own for images named by the app and the SDK: each name is drawn as a simple
// picture that says what it is (a back arrow, a check box, an eye, a logo letter...), and any
// other name as a placeholder tinted from the name. A template image is drawn in its tint.
(() => {
  const NS = 'http://www.w3.org/2000/svg';

  // Simple shapes on a 24 x 24 grid. `c` is the picture's colour, `on` the colour drawn over it.
  const line = (d, c, w = 2) => ['path', { d, fill: 'none', stroke: c, 'stroke-width': w, 'stroke-linecap': 'round', 'stroke-linejoin': 'round' }];
  const fill = (d, c) => ['path', { d, fill: c }];
  const circle = (cx, cy, r, c, stroke) => ['circle', stroke ? { cx, cy, r, fill: 'none', stroke: c, 'stroke-width': stroke } : { cx, cy, r, fill: c }];
  const rect = (x, y, w, h, rx, c, stroke) => ['rect', stroke ? { x, y, width: w, height: h, rx, fill: 'none', stroke: c, 'stroke-width': stroke } : { x, y, width: w, height: h, rx, fill: c }];
  const text = (s, c, size = 13) => ['text', { x: 12, y: 12, 'text-anchor': 'middle', 'dominant-baseline': 'central', fill: c, 'font-size': size, 'font-weight': 700, 'font-family': 'system-ui, sans-serif', _text: s }];

  // [test on the name, colour, shapes(colour, colour over it, name)] in order: the first match draws.
  const pictures = [
    [/success|done|tick/, '#2bbc00', (c, on) => [circle(12, 12, 11, c), line('M7 12.5l3.2 3.2L17 9', on, 2.4)]],
    [/check_?on|checked/, '#da303b', (c, on) => [rect(3, 3, 18, 18, 4, c), line('M7.5 12.5l3 3 6-6.5', on, 2.4)]],
    [/check_?off|unchecked/, '#b6bdcf', (c) => [rect(3.5, 3.5, 17, 17, 4, c, 2)]],
    [/alert|warning|error/, '#e03500', (c, on) => [fill('M12 2.5L22.5 21h-21z', c), line('M12 9v5.5', on, 2.4), circle(12, 17.6, 1.3, on)]],
    [/arrowhead_right|chevron|next|forward/, '#797979', (c) => [line('M9 5l7 7-7 7', c, 2.4)]],
    [/back|arrow/, '#232323', (c) => [line('M20 12H5M11 5l-7 7 7 7', c, 2.4)]],
    [/deregist|unregist|register_?off/, '#797979', (c) => [rect(7, 2.5, 10, 19, 2, c, 2), line('M3 21L21 3', c)]],
    [/regist|device|phone/, '#242b43', (c) => [rect(7, 2.5, 10, 19, 2, c, 2), line('M10.5 18.5h3', c)]],
    [/settings|gear/, '#797979', (c) => [circle(12, 12, 3.2, c, 2), line('M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1', c, 2), circle(12, 12, 6.5, c, 2)]],
    [/about|info/, '#007aff', (c, on) => [circle(12, 12, 11, c), circle(12, 7, 1.5, on), line('M12 11v7', on, 2.6)]],
    [/close|clear|cancel/, '#8e8e93', (c, on) => [circle(12, 12, 10, c), line('M8.5 8.5l7 7M15.5 8.5l-7 7', on, 2)]],
    [/eye_?off|hide/, '#242b43', (c) => [line('M2 12s3.6-6.5 10-6.5S22 12 22 12s-3.6 6.5-10 6.5S2 12 2 12z', c), circle(12, 12, 3, c, 2), line('M4 20L20 4', c)]],
    [/eye|show/, '#242b43', (c) => [line('M2 12s3.6-6.5 10-6.5S22 12 22 12s-3.6 6.5-10 6.5S2 12 2 12z', c), circle(12, 12, 3, c, 2)]],
    [/menu|hamburger/, '#242b43', (c) => [line('M4 6.5h16M4 12h16M4 17.5h16', c, 2.2)]],
    [/password|lock|key/, '#242b43', (c) => [rect(5, 10.5, 14, 10, 2, c, 2), line('M8 10.5V7.5a4 4 0 0 1 8 0v3', c), circle(12, 15.5, 1.4, c)]],
    [/logout|sign_?out|exit/, '#da303b', (c) => [line('M14 4H6v16h8', c), line('M11 12h10M17.5 8.5L21 12l-3.5 3.5', c)]],
    [/header|banner/, '#232323', (c, on) => [rect(1, 4, 22, 16, 3, c), rect(8, 6.5, 8, 11, 1, on), line('M9.7 9.5h4.6M9.7 12h4.6M9.7 14.5h3', c, 1)]],
  ];

  // A logo: the first letter after "logo", on the brand's red.
  function logo(name, c, on) {
    const rest = name.replace(/^.*logo[_-]?/, '') || name;
    return [rect(1.5, 1.5, 21, 21, 5, c), text(rest.charAt(0).toUpperCase() || '?', on, 14)];
  }

  // Anything else: a picture frame with hills and a sun, coloured from the name.
  function placeholder(name, c, on) {
    return [rect(1.5, 3.5, 21, 17, 3, c), fill('M3.5 18.5l5.5-6.5 4 4.5 2.5-3 5 5z', on), circle(16.5, 8.5, 2, on)];
  }

  function hue(name) {
    let h = 0;
    for (const ch of name) h = (h * 31 + ch.codePointAt(0)) % 360;
    return `hsl(${h} 45% 55%)`;
  }

  function build(shapes) {
    const svg = document.createElementNS(NS, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    for (const [tag, attrs] of shapes) {
      const el = document.createElementNS(NS, tag);
      for (const [k, v] of Object.entries(attrs)) {
        if (k === '_text') el.textContent = v;
        else el.setAttribute(k, String(v));
      }
      svg.append(el);
    }
    return svg;
  }

  // An <svg> for the image name; `tint` (a CSS colour) when the image is a template.
  function picture(fullName, tint) {
    const name = String(fullName).toLowerCase().replace(/^.*\//, '').replace(/\.(png|jpe?g|pdf|gif)$/, '').replace(/@\dx$/, '');
    const on = '#ffffff';
    let shapes;
    if (/(^|[_-])logo([_-]|$)/.test(name)) shapes = logo(name, tint || '#da303b', on);
    for (const [test, colour, draw] of pictures) {
      if (shapes) break;
      if (test.test(name)) shapes = draw(tint || colour, on, name);
    }
    if (!shapes) shapes = placeholder(name, tint || hue(name), on);
    const svg = build(shapes);
    svg.dataset.picture = fullName;
    return svg;
  }

  window.orvellaPictures = { picture };
})();
