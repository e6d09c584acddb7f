(function () {
  'use strict';
  const rec = JSON.parse(document.getElementById('recording').textContent);
  const W = rec.width, H = rec.height, steps = rec.steps;
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d');
  const view = document.getElementById('view');
  const outline = document.getElementById('outline');
  const status = document.getElementById('status');
  const timeline = document.getElementById('timeline');
  const bar = document.getElementById('timeline-bar');
  const mark = document.getElementById('timeline-mark');
  const scaleRow = document.getElementById('timeline-scale');
  const list = document.getElementById('steps');
  const details = document.getElementById('details');
  const help = document.getElementById('help');
  const playButton = document.getElementById('play');
  const hideSame = document.getElementById('hide-same');
  // One step every STEP_MS at 1x; the speeds divide it.
  const STEP_MS = 700, SPEEDS = [0.5, 1, 2, 4];
  // Decoded pictures kept for the steps to come, by their pixels' bytes;
  // the ones a step is being painted with stay whatever the sum.
  const CACHE_BYTES = 64 * 1024 * 1024;
  // Thumbnails in the step list: this wide, and only for the rows in view.
  const THUMB_W = 48, THUMB_H = Math.max(1, Math.min(48, Math.round(THUMB_W * H / Math.max(W, 1))));
  let current = 0, timer = null, speed = 1, zoomMode = 'fit', scale = 1;
  // The steps the list, the timeline and the step keys go through: all of
  // them, or those that change the picture.
  let order = steps.map(function (s) { return s.n; });
  // Playback asks this clock for its ticks; a test may put its own in.
  let clock = {
    after: function (ms, fn) { return setTimeout(fn, ms); },
    cancel: function (id) { clearTimeout(id); }
  };

  // ---- Pictures: the page holds each image as the PNG text the file
  // gave; one is decoded when a step needs it, and kept while the cache
  // has room.
  const cache = new Map(), decoding = new Map();
  let cacheBytes = 0;
  const scratch = document.createElement('canvas');

  function decode(key) {
    const hit = cache.get(key);
    if (hit) {
      cache.delete(key);
      cache.set(key, hit);  // most recently used last
      return Promise.resolve(hit);
    }
    if (decoding.has(key)) return decoding.get(key);
    const el = document.getElementById(key);
    if (!el) return Promise.resolve(null);
    const text = atob(el.textContent.trim());
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    const done = createImageBitmap(new Blob([bytes], {type: 'image/png'}),
                                   {premultiplyAlpha: 'none', colorSpaceConversion: 'none'})
      .then(function (bitmap) {
        scratch.width = bitmap.width;
        scratch.height = bitmap.height;
        const x = scratch.getContext('2d', {willReadFrequently: true});
        x.drawImage(bitmap, 0, 0);
        const im = {w: bitmap.width, h: bitmap.height,
                    data: x.getImageData(0, 0, bitmap.width, bitmap.height).data};
        bitmap.close();
        scratch.width = scratch.height = 0;
        decoding.delete(key);
        cache.set(key, im);
        cacheBytes += im.data.length;
        return im;
      }, function () { decoding.delete(key); return null; });
    decoding.set(key, done);
    return done;
  }

  function trim(keep) {
    for (const [key, im] of cache) {
      if (cacheBytes <= CACHE_BYTES) break;
      if (keep.indexOf(key) >= 0) continue;
      cache.delete(key);
      cacheBytes -= im.data.length;
    }
  }

  // Black with alpha 255 as one 32-bit word of the platform's byte order.
  const OPAQUE_BLACK = new Uint32Array(new Uint8Array([0, 0, 0, 255]).buffer)[0];

  function keysOf(step) {
    const keys = [];
    step.screen.forEach(function (op) { if (op[0] === 'i') keys.push('i' + op[1]); });
    if (step.cursor) keys.push('c' + step.cursor[1]);
    return keys;
  }

  // The pictures of a step, by key; null for one that is not in the page.
  function picturesOf(step) {
    const keys = keysOf(step);
    return Promise.all(keys.map(decode)).then(function (got) {
      const pictures = {};
      keys.forEach(function (k, i) { pictures[k] = got[i]; });
      trim(keys);
      return pictures;
    });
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

  // A row at a time: the decoded pictures are opaque, so their alpha is
  // the frame's 255 too.
  function image(buf, im, x, y) {
    const col0 = Math.max(0, -x), col1 = Math.min(im.w, W - x);
    if (col1 <= col0) return;
    for (let row = Math.max(0, -y); row < im.h && y + row < H; row++) {
      const s = (row * im.w + col0) * 4;
      buf.set(im.data.subarray(s, s + (col1 - col0) * 4), ((y + row) * W + x + col0) * 4);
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

  function draw(buf, op, pictures) {
    if (op[0] === 'i') { const im = pictures['i' + op[1]]; if (im) image(buf, im, op[2], op[3]); }
    else if (op[0] === 'c') { const cu = pictures['c' + op[1]]; if (cu) cursor(buf, cu, op[2], op[3]); }
    else if (op[0] === 'r') fill(buf, op[1], op[2], op[3], op[4], op[5]);
    else if (op[0] === 'l') line(buf, op[1], op[2], op[3], op[4], op[5], op[6]);
  }

  // A step's picture into `frame`, an ImageData of W x H: black, then the
  // screen, the marks and the cursor.
  function compose(frame, step, pictures) {
    const buf = frame.data;
    new Uint32Array(buf.buffer).fill(OPAQUE_BLACK);
    if (!step) return;
    step.screen.forEach(function (op) { draw(buf, op, pictures); });
    for (let k = step.marks[0]; k < step.marks[1]; k++) {
      rec.marks[k].forEach(function (op) { draw(buf, op, pictures); });
    }
    if (step.cursor) draw(buf, step.cursor, pictures);
  }

  // The canvas shows the step asked for last: a picture still decoding
  // when another step is asked for is never put on it.
  let frame = null, painting = 0, painted = Promise.resolve();
  function paint(step) {
    const ticket = ++painting;
    // Asked for again before this one started (a drag, a held key): its
    // pictures are never decoded.
    painted = Promise.resolve().then(function () {
      return ticket === painting && step ? picturesOf(step) : {};
    }).then(function (pictures) {
      if (ticket !== painting) return;
      if (!frame) frame = ctx.createImageData(W, H);
      compose(frame, step, pictures);
      ctx.putImageData(frame, 0, 0);
    });
    return painted;
  }

  // ---- Thumbnails, for the rows of the list in view and dropped when
  // their row leaves it; made one at a time, after the step shown.
  const thumbQueue = [];
  let thumbFrame = null, thumbCanvas = null, thumbBusy = false, thumbs = 0;
  const rowsInView = new Set();

  let thumbWaiters = [], rowsSeen = false;
  function nextThumb() {
    if (thumbBusy) return;
    while (thumbQueue.length && !rowsInView.has(thumbQueue[0])) thumbQueue.shift();
    if (!thumbQueue.length) {
      if (!rowsSeen) return;  // the rows' first look at the list is still to come
      thumbWaiters.forEach(function (resolve) { resolve(thumbs); });
      thumbWaiters = [];
      return;
    }
    const item = thumbQueue.shift();
    const step = steps[Number(item.dataset.n) - 1];
    thumbBusy = true;
    painted.then(function () { return picturesOf(step); }).then(function (pictures) {
      thumbBusy = false;
      if (rowsInView.has(item) && !item.querySelector('canvas.thumb')) {
        if (!thumbFrame) {
          thumbFrame = new ImageData(W, H);
          thumbCanvas = document.createElement('canvas');
          thumbCanvas.width = W;
          thumbCanvas.height = H;
        }
        compose(thumbFrame, step, pictures);
        thumbCanvas.getContext('2d').putImageData(thumbFrame, 0, 0);
        const t = document.createElement('canvas');
        t.className = 'thumb';
        t.width = THUMB_W;
        t.height = THUMB_H;
        const tx = t.getContext('2d');
        tx.imageSmoothingQuality = 'high';
        tx.drawImage(thumbCanvas, 0, 0, THUMB_W, THUMB_H);
        item.insertBefore(t, item.firstChild);
        thumbs++;
      }
      nextThumb();
    });
  }

  const rowWatch = 'IntersectionObserver' in window ? new IntersectionObserver(function (entries) {
    rowsSeen = true;
    entries.forEach(function (e) {
      const item = e.target;
      if (e.isIntersecting) {
        rowsInView.add(item);
        if (!item.querySelector('canvas.thumb')) thumbQueue.push(item);
      } else {
        rowsInView.delete(item);
        const t = item.querySelector('canvas.thumb');
        if (t) { t.width = t.height = 0; t.remove(); thumbs--; }
      }
    });
    nextThumb();
  }, {root: list, rootMargin: '40px 0px'}) : null;
  if (!rowWatch) rowsSeen = true;

  function group(kind) {
    if (kind === 'screenshot' || kind === 'wheel' || kind === 'text') return kind;
    return kind.indexOf('frame') === 0 ? 'frame' : 'mouse';
  }
  const COLORS = {screenshot: '#3d7be0', frame: '#8a8f98', mouse: '#e03d3d', wheel: '#dc3cdc',
                  text: '#00c8dc'};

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

  // The step's rectangle, drawn around it over the canvas (never into it),
  // in shares of the picture so that it follows every zoom.
  function placeOutline() {
    const step = steps[current - 1];
    const box = step && step.box;
    outline.hidden = !box;
    if (!box) return;
    outline.className = step.described ? 'described' : '';
    outline.style.left = (box[0] / W * 100) + '%';
    outline.style.top = (box[1] / H * 100) + '%';
    outline.style.width = (box[2] / W * 100) + '%';
    outline.style.height = (box[3] / H * 100) + '%';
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
    placeOutline();
    document.querySelectorAll('#zooms button').forEach(function (b) {
      b.setAttribute('aria-pressed', String(b.dataset.zoom === zoomMode));
    });
  }

  function zoom(mode) {
    zoomMode = mode;
    applyZoom();
  }

  // ---- The timeline: one strip of `order`, a cell a step, drawn at the
  // strip's own pixels; where the steps outnumber the pixels, a pixel
  // takes the colour of the step a press there picks.
  function positionAt(clientX) {
    const r = bar.getBoundingClientRect();
    const i = Math.floor((clientX - r.left) / Math.max(r.width, 1) * order.length);
    return Math.min(Math.max(i, 0), order.length - 1);
  }

  function drawTimeline() {
    const r = bar.getBoundingClientRect(), dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(r.width * dpr)), h = Math.max(1, Math.round(r.height * dpr));
    if (bar.width !== w) bar.width = w;
    if (bar.height !== h) bar.height = h;
    const x = bar.getContext('2d');
    x.fillStyle = '#222';
    x.fillRect(0, 0, w, h);
    const n = order.length;
    if (!n) return;
    const cell = w / n;
    if (cell >= 4) {
      // Room for a gap between cells.
      for (let i = 0; i < n; i++) {
        const x0 = Math.round(i * cell), x1 = Math.round((i + 1) * cell);
        x.fillStyle = COLORS[group(steps[order[i] - 1].kind)];
        x.fillRect(x0, 0, Math.max(1, x1 - x0 - (i < n - 1 ? 1 : 0)), h);
      }
    } else {
      for (let px = 0; px < w; px++) {
        const i = Math.min(n - 1, Math.floor((px + 0.5) / w * n));
        x.fillStyle = COLORS[group(steps[order[i] - 1].kind)];
        x.fillRect(px, 0, 1, h);
      }
    }
    placeMark();
    drawScale();
  }

  // Step numbers under the strip, each over the middle of its cell: the
  // first, the last, and round numbers between them, far enough apart.
  function drawScale() {
    scaleRow.textContent = '';
    const n = order.length, w = bar.clientWidth;
    if (!n || !w) return;
    const room = Math.max(1, Math.floor(w / 70));  // labels that fit
    let every = 1;
    search: for (let p = 1; p <= 1e9; p *= 10) {
      for (const k of [1, 2, 5]) {
        every = k * p;
        if (n / every <= room) break search;
      }
    }
    const at = [0];
    for (let i = every - 1; i < n - 1; i += every) if (i > 0) at.push(i);
    at.push(n - 1);
    let last = -Infinity;
    at.forEach(function (i, k) {
      const x = (i + 0.5) * w / n;
      // Too close to the one before: the last label wins its place.
      if (x - last < 40 && k !== at.length - 1) return;
      if (x - last < 40 && scaleRow.lastChild) scaleRow.lastChild.remove();
      const label = document.createElement('span');
      label.textContent = order[i];
      label.style.left = x + 'px';
      scaleRow.appendChild(label);
      last = x;
    });
  }

  // Around the cell of the step shown, at least 4 pixels wide.
  function placeMark() {
    const i = order.indexOf(current);
    mark.hidden = i < 0;
    if (i < 0) return;
    const w = bar.clientWidth, n = order.length;
    const left = i * w / n, width = w / n;
    const shown = Math.max(width, 4);
    mark.style.left = (left + width / 2 - shown / 2) + 'px';
    mark.style.width = shown + 'px';
  }

  // ---- Steps shown.
  function show(n) {
    if (steps.length === 0) {
      status.textContent = 'No steps in this recording';
      fillRows(details, []);
      return paint(null);
    }
    n = Math.min(Math.max(1, n | 0), steps.length);
    const step = steps[n - 1];
    const done = paint(step);
    if (current) {
      const was = list.children[current - 1];
      was.classList.remove('current');
      was.setAttribute('aria-selected', 'false');
    }
    current = n;
    const item = list.children[n - 1];
    item.classList.add('current');
    item.setAttribute('aria-selected', 'true');
    list.setAttribute('aria-activedescendant', item.id);
    timeline.setAttribute('aria-valuenow', String(n));
    timeline.setAttribute('aria-valuetext', 'Step ' + n + ': ' + step.name);
    if (!item.hidden && (item.offsetTop < list.scrollTop ||
        item.offsetTop + item.offsetHeight > list.scrollTop + list.clientHeight)) {
      list.scrollTop = item.offsetTop - list.clientHeight / 2;
    }
    status.textContent = 'Step ' + n + ' of ' + steps.length + ' \u00b7 ' + step.name;
    fillRows(details, [['step', step.name]].concat(step.details));
    if (zoomMode === 'step') applyZoom(); else placeOutline();
    placeMark();
    address(n);
    return done;
  }

  // The address names the step shown. A browser takes only so many address
  // changes in a while (about 200 in 10 s): past 100 in the last 10 s, the
  // address follows a second later with the step shown then.
  const written = [];
  let addressTimer = null;
  function address(n) {
    const now = performance.now();
    while (written.length && now - written[0] > 10000) written.shift();
    if (addressTimer !== null) return;
    if (written.length >= 100) {
      addressTimer = setTimeout(function () { addressTimer = null; address(current); }, 1000);
      return;
    }
    if (location.hash === '#step=' + n) return;
    written.push(now);
    history.replaceState(null, '', '#step=' + n);
  }

  // The step `by` places on in `order` from the one shown (which may be
  // one the switch hides).
  function move(by) {
    if (!order.length) return show(current);
    let i = order.indexOf(current);
    if (i < 0) {
      // Between two of `order`: the next is the first after it.
      i = order.findIndex(function (n) { return n > current; });
      if (i < 0) i = order.length;
      if (by > 0) by--;
    }
    return show(order[Math.min(Math.max(i + by, 0), order.length - 1)]);
  }
  function first() { return show(order.length ? order[0] : 1); }
  function last() { return show(order.length ? order[order.length - 1] : steps.length); }

  function stop() {
    if (timer !== null) clock.cancel(timer);
    timer = null;
    playButton.textContent = 'Play';
  }

  function atEnd() { return !order.length || current >= order[order.length - 1]; }

  function tick() {
    timer = null;
    if (!atEnd()) move(1);
    if (atEnd()) stop(); else timer = clock.after(STEP_MS / speed, tick);
  }

  function toggle() {
    if (timer !== null) { stop(); return; }
    if (atEnd()) first();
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

  // Hides the frames whose picture is the one before them, or shows them.
  function hideUnchanged(on) {
    hideSame.checked = on;
    order = steps.filter(function (s) { return !on || !s.same; }).map(function (s) { return s.n; });
    steps.forEach(function (s) { list.children[s.n - 1].hidden = on && s.same; });
    drawTimeline();
  }

  // The frame as the canvas holds it, under the name render gives the step.
  function save() {
    if (!current) return painted;
    const step = steps[current - 1];
    return painted.then(function () {
      const a = document.createElement('a');
      a.download = step.file;
      a.href = canvas.toDataURL('image/png');
      document.body.appendChild(a);
      a.click();
      a.remove();
    });
  }

  function toggleHelp(open) {
    help.hidden = open === undefined ? !help.hidden : !open;
  }

  function fromHash() {
    const m = /step=(\d+)/.exec(location.hash);
    return m ? parseInt(m[1], 10) : (order.length ? order[0] : 1);
  }

  steps.forEach(function (step) {
    const item = document.createElement('li');
    const dot = document.createElement('i'), number = document.createElement('b');
    const words = document.createElement('span');
    item.id = 'step-' + step.n;
    item.dataset.n = step.n;
    item.setAttribute('role', 'option');
    item.setAttribute('aria-selected', 'false');
    dot.className = 'k-' + group(step.kind);
    number.textContent = step.n;
    words.textContent = step.name;
    item.appendChild(dot);
    item.appendChild(number);
    item.appendChild(words);
    item.title = step.name + ' \u00b7 ' + step.kind + ' \u00b7 offset ' + step.at;
    item.addEventListener('click', function () { stop(); show(step.n); });
    list.appendChild(item);
    if (rowWatch) rowWatch.observe(item);
  });
  timeline.setAttribute('aria-valuemin', '1');
  timeline.setAttribute('aria-valuemax', String(steps.length));

  // Pressing on the timeline goes to the step under the pointer, and the
  // step follows the pointer while it stays pressed.
  let dragging = false;
  function stepAt(clientX) { return order[positionAt(clientX)]; }
  timeline.addEventListener('pointerdown', function (e) {
    if (!order.length) return;
    dragging = true;
    try { timeline.setPointerCapture(e.pointerId); } catch (err) { /* a pointer already gone */ }
    stop();
    show(stepAt(e.clientX));
    e.preventDefault();
  });
  timeline.addEventListener('pointermove', function (e) {
    if (!order.length) return;
    const n = stepAt(e.clientX);
    // What a press here would show, before it is pressed.
    timeline.title = 'Step ' + n + ' \u00b7 ' + steps[n - 1].name;
    if (dragging && n !== current) show(n);
  });
  ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function (type) {
    timeline.addEventListener(type, function () { dragging = false; });
  });

  // A button keeps the focus it was pressed with, so that Space or Enter
  // presses it again and Tab goes on from it.
  function button(id, action) {
    document.getElementById(id).addEventListener('click', function () { action(); });
  }
  button('first', function () { stop(); first(); });
  button('prev', function () { stop(); move(-1); });
  button('next', function () { stop(); move(1); });
  button('last', function () { stop(); last(); });
  button('play', toggle);
  button('save', save);
  button('help-open', function () { toggleHelp(); });
  document.querySelectorAll('#speeds button').forEach(function (b) {
    b.addEventListener('click', function () { setSpeed(Number(b.dataset.speed)); });
  });
  document.querySelectorAll('#zooms button').forEach(function (b) {
    b.addEventListener('click', function () { zoom(b.dataset.zoom); });
  });
  hideSame.addEventListener('change', function () { hideUnchanged(hideSame.checked); });

  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const k = e.key, on = e.target;
    // Space and Enter belong to the button or switch that has the focus.
    if ((k === ' ' || k === 'Enter') && on && (on.tagName === 'BUTTON' || on.tagName === 'INPUT')) return;
    if (k === ' ') toggle();
    else if (k === 'ArrowRight') { stop(); move(1); }
    else if (k === 'ArrowLeft') { stop(); move(-1); }
    else if (k === 'ArrowDown' && on === list) { stop(); move(1); }
    else if (k === 'ArrowUp' && on === list) { stop(); move(-1); }
    else if (k === 'PageDown') { stop(); move(10); }
    else if (k === 'PageUp') { stop(); move(-10); }
    else if (k === 'Home') { stop(); first(); }
    else if (k === 'End') { stop(); last(); }
    else if (k === '-') faster(-1);
    else if (k === '+' || k === '=') faster(1);
    else if (k === 'f' || k === 'F') zoom('fit');
    else if (k === '1') zoom('1:1');
    else if (k === 'z' || k === 'Z') zoom('step');
    else if (k === 's' || k === 'S') save();
    else if (k === 'h' || k === 'H') hideUnchanged(!hideSame.checked);
    else if (k === '?') toggleHelp();
    else if (k === 'Escape' && !help.hidden) toggleHelp(false);
    else return;
    e.preventDefault();
  });
  window.addEventListener('hashchange', function () { stop(); show(fromHash()); });
  window.addEventListener('resize', applyZoom);
  // The strip is drawn at its own pixels: again whenever its size changes.
  if ('ResizeObserver' in window) new ResizeObserver(drawTimeline).observe(bar);
  else window.addEventListener('resize', drawTimeline);

  fillRows(document.getElementById('header'), rec.header);
  if (rec.damage) {
    const banner = document.getElementById('banner');
    const go = document.getElementById('banner-step');
    banner.className = rec.damage.kind;
    document.getElementById('banner-text').textContent = rec.damage.text;
    if (rec.damage.step) {
      go.textContent = 'Show step ' + rec.damage.step;
      go.addEventListener('click', function () { stop(); show(rec.damage.step); });
    } else {
      go.hidden = true;
    }
    banner.hidden = false;
  }

  let loaded;
  const ready = new Promise(function (resolve) { loaded = resolve; });
  window.addEventListener('load', function () {
    setSpeed(1);
    drawTimeline();
    const shown = show(fromHash());
    zoom('fit');
    shown.then(loaded);
  });
  window.player = {
    ready: ready,
    show: show,
    setSpeed: setSpeed,
    zoom: zoom,
    save: save,
    hideUnchanged: hideUnchanged,
    get painted() { return painted; },
    get current() { return current; },
    get order() { return order.slice(); },
    get playing() { return timer !== null; },
    get speed() { return speed; },
    get scale() { return scale; },
    get zoomMode() { return zoomMode; },
    get clock() { return clock; },
    set clock(c) { stop(); clock = c; },
    // What the page holds decoded: pictures in the cache and thumbnails.
    get cacheBytes() { return cacheBytes; },
    get cacheLimit() { return CACHE_BYTES; },
    get thumbnails() { return thumbs; },
    // Resolves with the count once every row in view has its thumbnail.
    thumbnailsMade: function () {
      return new Promise(function (resolve) {
        setTimeout(function () { thumbWaiters.push(resolve); nextThumb(); }, 0);
      });
    },
    count: steps.length
  };
})();
