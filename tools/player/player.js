(function () {
  'use strict';
  const rec = JSON.parse(document.getElementById('recording').textContent);
  const W = rec.width, H = rec.height, steps = rec.steps;
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d');
  const view = document.getElementById('view');
  const status = document.getElementById('status');
  const timeline = document.getElementById('timeline');
  const list = document.getElementById('steps');
  const details = document.getElementById('details');
  const help = document.getElementById('help');
  const playButton = document.getElementById('play');
  const images = {}, cursors = {};
  // One step every STEP_MS at 1x; the speeds divide it.
  const STEP_MS = 700, SPEEDS = [0.5, 1, 2, 4];
  let current = 0, timer = null, speed = 1, zoomMode = 'fit', scale = 1;
  // Playback asks this clock for its ticks; a test may put its own in.
  let clock = {
    after: function (ms, fn) { return setTimeout(fn, ms); },
    cancel: function (id) { clearTimeout(id); }
  };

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

  function fillRows(dl, rows) {
    dl.textContent = '';
    rows.forEach(function (row) {
      const dt = document.createElement('dt'), dd = document.createElement('dd');
      dt.textContent = row[0];
      dd.textContent = row[1];
      dl.appendChild(dt);
      dl.appendChild(dd);
    });
  }

  // Zoom by CSS size only: the canvas keeps one pixel per pixel of the
  // recording, so what it holds is what render writes.
  function viewSize() {
    const frame = view.offsetHeight - view.clientHeight;  // borders and a scrollbar
    return {w: Math.max(1, view.clientWidth), h: Math.max(1, window.innerHeight * 0.7 - frame)};
  }

  function fitScale(w, h) {
    const v = viewSize();
    const s = Math.min(v.w / w, v.h / h);
    return s >= 1 ? Math.min(Math.floor(s), 16) : s;
  }

  function applyZoom() {
    const step = steps[current - 1];
    const focus = zoomMode === 'step' && step ? step.focus : null;
    // Twice: the first size can bring scrollbars that narrow the view.
    for (let pass = 0; pass < 2; pass++) {
      if (zoomMode === '1:1') scale = 1 / (window.devicePixelRatio || 1);
      else if (focus) scale = fitScale(focus[2], focus[3]);
      else scale = fitScale(W, H);
      canvas.style.width = (W * scale) + 'px';
      canvas.style.height = (H * scale) + 'px';
    }
    if (focus) {
      view.scrollLeft = (focus[0] + focus[2] / 2) * scale - view.clientWidth / 2;
      view.scrollTop = (focus[1] + focus[3] / 2) * scale - view.clientHeight / 2;
    }
    document.querySelectorAll('#zooms button').forEach(function (b) {
      b.setAttribute('aria-pressed', String(b.dataset.zoom === zoomMode));
    });
  }

  function zoom(mode) {
    zoomMode = mode;
    applyZoom();
  }

  function show(n) {
    if (steps.length === 0) {
      paint(null);
      status.textContent = 'No steps in this recording';
      fillRows(details, []);
      return;
    }
    n = Math.min(Math.max(1, n | 0), steps.length);
    const step = steps[n - 1];
    paint(step);
    if (current) {
      timeline.children[current - 1].classList.remove('current');
      list.children[current - 1].classList.remove('current');
    }
    current = n;
    timeline.children[n - 1].classList.add('current');
    timeline.setAttribute('aria-valuenow', String(n));
    const item = list.children[n - 1];
    item.classList.add('current');
    if (item.offsetTop < list.scrollTop ||
        item.offsetTop + item.offsetHeight > list.scrollTop + list.clientHeight) {
      list.scrollTop = item.offsetTop - list.clientHeight / 2;
    }
    status.textContent = 'Step ' + n + ' of ' + steps.length + ' \u00b7 ' + step.kind + ' \u00b7 offset ' + step.at;
    fillRows(details, step.details);
    if (zoomMode === 'step') applyZoom();
    if (location.hash !== '#step=' + n) history.replaceState(null, '', '#step=' + n);
  }

  function stop() {
    if (timer !== null) clock.cancel(timer);
    timer = null;
    playButton.textContent = 'Play';
  }

  function tick() {
    timer = null;
    if (current < steps.length) show(current + 1);
    if (current >= steps.length) stop(); else timer = clock.after(STEP_MS / speed, tick);
  }

  function toggle() {
    if (timer !== null) { stop(); return; }
    if (current >= steps.length) show(1);
    playButton.textContent = 'Pause';
    timer = clock.after(STEP_MS / speed, tick);
  }

  function setSpeed(s) {
    if (SPEEDS.indexOf(s) < 0) return;
    const changed = s !== speed;
    speed = s;
    document.querySelectorAll('#speeds button').forEach(function (b) {
      b.setAttribute('aria-pressed', String(Number(b.dataset.speed) === s));
    });
    // A new speed counts from now, not from the tick already asked for.
    if (changed && timer !== null) {
      clock.cancel(timer);
      timer = clock.after(STEP_MS / speed, tick);
    }
  }

  function faster(by) {
    const i = SPEEDS.indexOf(speed) + by;
    setSpeed(SPEEDS[Math.min(Math.max(i, 0), SPEEDS.length - 1)]);
  }

  // The frame as the canvas holds it, under the name render gives the step.
  function save() {
    if (!current) return;
    const a = document.createElement('a');
    a.download = steps[current - 1].file;
    a.href = canvas.toDataURL('image/png');
    document.body.appendChild(a);
    a.click();
    a.remove();
  }

  function toggleHelp(open) {
    help.hidden = open === undefined ? !help.hidden : !open;
  }

  function fromHash() {
    const m = /step=(\d+)/.exec(location.hash);
    return m ? parseInt(m[1], 10) : 1;
  }

  steps.forEach(function (step) {
    const cell = document.createElement('span');
    cell.className = 'k-' + group(step.kind);
    cell.title = 'Step ' + step.n + ' \u00b7 ' + step.kind + ' \u00b7 offset ' + step.at;
    timeline.appendChild(cell);
    const item = document.createElement('li');
    const mark = document.createElement('i'), number = document.createElement('b');
    mark.className = cell.className;
    number.textContent = step.n;
    item.appendChild(mark);
    item.appendChild(number);
    item.appendChild(document.createTextNode(step.kind));
    item.title = 'offset ' + step.at;
    item.addEventListener('click', function () { stop(); show(step.n); });
    list.appendChild(item);
  });
  timeline.setAttribute('aria-valuemin', '1');
  timeline.setAttribute('aria-valuemax', String(steps.length));

  // Pressing on the timeline goes to the step under the pointer, and the
  // step follows the pointer while it stays pressed.
  let dragging = false;
  function stepAt(clientX) {
    const r = timeline.getBoundingClientRect();
    return Math.floor((clientX - r.left) / Math.max(r.width, 1) * steps.length) + 1;
  }
  timeline.addEventListener('pointerdown', function (e) {
    if (!steps.length) return;
    dragging = true;
    try { timeline.setPointerCapture(e.pointerId); } catch (err) { /* a pointer already gone */ }
    stop();
    show(stepAt(e.clientX));
    e.preventDefault();
  });
  timeline.addEventListener('pointermove', function (e) {
    if (dragging && stepAt(e.clientX) !== current) show(stepAt(e.clientX));
  });
  ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function (type) {
    timeline.addEventListener(type, function () { dragging = false; });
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
  button('save', save);
  button('help-open', function () { toggleHelp(); });
  document.querySelectorAll('#speeds button').forEach(function (b) {
    b.addEventListener('click', function () { setSpeed(Number(b.dataset.speed)); b.blur(); });
  });
  document.querySelectorAll('#zooms button').forEach(function (b) {
    b.addEventListener('click', function () { zoom(b.dataset.zoom); b.blur(); });
  });

  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const k = e.key;
    if (k === ' ') toggle();
    else if (k === 'ArrowRight') { stop(); show(current + 1); }
    else if (k === 'ArrowLeft') { stop(); show(current - 1); }
    else if (k === 'PageDown') { stop(); show(current + 10); }
    else if (k === 'PageUp') { stop(); show(current - 10); }
    else if (k === 'Home') { stop(); show(1); }
    else if (k === 'End') { stop(); show(steps.length); }
    else if (k === '-') faster(-1);
    else if (k === '+' || k === '=') faster(1);
    else if (k === 'f' || k === 'F') zoom('fit');
    else if (k === '1') zoom('1:1');
    else if (k === 'z' || k === 'Z') zoom('step');
    else if (k === 's' || k === 'S') save();
    else if (k === '?') toggleHelp();
    else if (k === 'Escape' && !help.hidden) toggleHelp(false);
    else return;
    e.preventDefault();
  });
  window.addEventListener('hashchange', function () { stop(); show(fromHash()); });
  window.addEventListener('resize', applyZoom);

  fillRows(document.getElementById('header'), rec.header);
  if (rec.damage) {
    const banner = document.getElementById('banner');
    const go = document.getElementById('banner-step');
    banner.className = rec.damage.kind;
    document.getElementById('banner-text').textContent = rec.damage.text;
    if (rec.damage.step) {
      go.textContent = 'Show step ' + rec.damage.step;
      go.addEventListener('click', function () { stop(); show(rec.damage.step); go.blur(); });
    } else {
      go.hidden = true;
    }
    banner.hidden = false;
  }

  let loaded;
  const ready = new Promise(function (resolve) { loaded = resolve; });
  window.addEventListener('load', function () {
    document.querySelectorAll('#images img').forEach(function (img) {
      (img.id[0] === 'c' ? cursors : images)[img.id.slice(1)] = pixelsOf(img);
    });
    setSpeed(1);
    show(fromHash());
    zoom('fit');
    loaded();
  });
  window.player = {
    ready: ready,
    show: show,
    setSpeed: setSpeed,
    zoom: zoom,
    save: save,
    get current() { return current; },
    get playing() { return timer !== null; },
    get speed() { return speed; },
    get scale() { return scale; },
    get zoomMode() { return zoomMode; },
    get clock() { return clock; },
    set clock(c) { stop(); clock = c; },
    count: steps.length
  };
})();
