(function () {
  'use strict';
  const rec = JSON.parse(document.getElementById('recording').textContent);
  const W = rec.width, H = rec.height, steps = rec.steps;
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d');
  // A small capture rectangle is shown larger, by whole pixels.
  const zoom = Math.max(1, Math.min(4, Math.floor(960 / Math.max(W, 1))));
  canvas.style.width = (W * zoom) + 'px';
  const status = document.getElementById('status');
  const timeline = document.getElementById('timeline');
  const playButton = document.getElementById('play');
  const images = {}, cursors = {};
  let current = 0, timer = null;

  // The images are <img> elements of the page, so the load event waits
  // for them and their pixels can be read at once.
  function pixelsOf(img) {
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const x = c.getContext('2d', {willReadFrequently: true});
    x.drawImage(img, 0, 0);
    return {w: c.width, h: c.height, data: x.getImageData(0, 0, c.width, c.height).data};
  }

  function fill(buf, x, y, w, h, color) {
    const x0 = Math.max(x, 0), y0 = Math.max(y, 0);
    const x1 = Math.min(x + w, W), y1 = Math.min(y + h, H);
    const r = (color >> 16) & 255, g = (color >> 8) & 255, b = color & 255;
    for (let py = y0; py < y1; py++) {
      for (let px = x0; px < x1; px++) {
        const i = (py * W + px) * 4;
        buf[i] = r; buf[i + 1] = g; buf[i + 2] = b;
      }
    }
  }

  function line(buf, x0, y0, x1, y1, size, color) {
    const dx = Math.abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const dy = -Math.abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    const half = size >> 1;
    let err = dx + dy;
    for (;;) {
      fill(buf, x0 - half, y0 - half, size, size, color);
      if (x0 === x1 && y0 === y1) break;
      const e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
  }

  function image(buf, im, x, y) {
    for (let row = Math.max(0, -y); row < im.h && y + row < H; row++) {
      for (let col = Math.max(0, -x); col < im.w && x + col < W; col++) {
        const s = (row * im.w + col) * 4, d = ((y + row) * W + x + col) * 4;
        buf[d] = im.data[s]; buf[d + 1] = im.data[s + 1]; buf[d + 2] = im.data[s + 2];
      }
    }
  }

  function cursor(buf, cu, x, y) {
    const w = cu.w / 2;
    for (let row = Math.max(0, -y); row < cu.h && y + row < H; row++) {
      for (let col = Math.max(0, -x); col < w && x + col < W; col++) {
        const s = (row * cu.w + col) * 4, d = ((y + row) * W + x + col) * 4;
        const a = cu.data[(row * cu.w + w + col) * 4];
        for (let i = 0; i < 3; i++) {
          buf[d + i] = Math.floor((cu.data[s + i] * a + buf[d + i] * (255 - a) + 127) / 255);
        }
      }
    }
  }

  function draw(buf, op) {
    if (op[0] === 'i') { if (images[op[1]]) image(buf, images[op[1]], op[2], op[3]); }
    else if (op[0] === 'c') { if (cursors[op[1]]) cursor(buf, cursors[op[1]], op[2], op[3]); }
    else if (op[0] === 'r') fill(buf, op[1], op[2], op[3], op[4], op[5]);
    else if (op[0] === 'l') line(buf, op[1], op[2], op[3], op[4], op[5], op[6]);
  }

  function paint(step) {
    const frame = ctx.createImageData(W, H);
    const buf = frame.data;
    for (let i = 3; i < buf.length; i += 4) buf[i] = 255;
    if (step) {
      step.screen.forEach(function (op) { draw(buf, op); });
      for (let k = step.marks[0]; k < step.marks[1]; k++) {
        rec.marks[k].forEach(function (op) { draw(buf, op); });
      }
      if (step.cursor) draw(buf, step.cursor);
    }
    ctx.putImageData(frame, 0, 0);
  }

  function group(kind) {
    if (kind === 'screenshot' || kind === 'wheel' || kind === 'text') return kind;
    return kind.indexOf('frame') === 0 ? 'frame' : 'mouse';
  }

  function show(n) {
    if (steps.length === 0) { paint(null); status.textContent = 'No steps in this recording'; return; }
    n = Math.min(Math.max(1, n | 0), steps.length);
    const step = steps[n - 1];
    paint(step);
    if (current) timeline.children[current - 1].classList.remove('current');
    current = n;
    timeline.children[n - 1].classList.add('current');
    status.textContent = 'Step ' + n + ' of ' + steps.length + ' \u00b7 ' + step.kind + ' \u00b7 offset ' + step.at;
    if (location.hash !== '#step=' + n) history.replaceState(null, '', '#step=' + n);
  }

  function stop() {
    if (timer !== null) clearInterval(timer);
    timer = null;
    playButton.textContent = 'Play';
  }

  function toggle() {
    if (timer !== null) { stop(); return; }
    if (current >= steps.length) show(1);
    playButton.textContent = 'Pause';
    timer = setInterval(function () {
      if (current >= steps.length) stop(); else show(current + 1);
    }, 700);
  }

  function fromHash() {
    const m = /step=(\d+)/.exec(location.hash);
    return m ? parseInt(m[1], 10) : 1;
  }

  steps.forEach(function (step) {
    const b = document.createElement('button');
    b.className = 'k-' + group(step.kind);
    b.title = 'Step ' + step.n + ' \u00b7 ' + step.kind + ' \u00b7 offset ' + step.at;
    b.addEventListener('click', function () { stop(); show(step.n); b.blur(); });
    timeline.appendChild(b);
  });

  function button(id, action) {
    const b = document.getElementById(id);
    b.addEventListener('click', function () { action(); b.blur(); });
  }
  button('first', function () { stop(); show(1); });
  button('prev', function () { stop(); show(current - 1); });
  button('next', function () { stop(); show(current + 1); });
  button('last', function () { stop(); show(steps.length); });
  button('play', toggle);

  document.addEventListener('keydown', function (e) {
    if (e.key === ' ') toggle();
    else if (e.key === 'ArrowRight') { stop(); show(current + 1); }
    else if (e.key === 'ArrowLeft') { stop(); show(current - 1); }
    else if (e.key === 'Home') { stop(); show(1); }
    else if (e.key === 'End') { stop(); show(steps.length); }
    else return;
    e.preventDefault();
  });
  window.addEventListener('hashchange', function () { stop(); show(fromHash()); });

  let loaded;
  const ready = new Promise(function (resolve) { loaded = resolve; });
  window.addEventListener('load', function () {
    document.querySelectorAll('#images img').forEach(function (img) {
      (img.id[0] === 'c' ? cursors : images)[img.id.slice(1)] = pixelsOf(img);
    });
    show(fromHash());
    loaded();
  });
  window.player = {
    ready: ready,
    show: show,
    get current() { return current; },
    get playing() { return timer !== null; },
    count: steps.length
  };
})();
