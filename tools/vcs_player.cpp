// The browser player: the storyboard as JSON, the images it draws as
// data URIs in <img> elements, and a painter in the page that follows the PNG renderer's
// rules to the pixel (integer coordinates, no smoothing, the same blend).
#include "vcs_render.h"
#include "vcs_text.h"

#include <set>

namespace vcs {

namespace {

unsigned long long ULL(uint64_t v) { return static_cast<unsigned long long>(v); }

const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string DataUri(const std::vector<uint8_t>& png) {
  std::string out = "data:image/png;base64,";
  out.reserve(out.size() + (png.size() + 2) / 3 * 4);
  for (size_t i = 0; i < png.size(); i += 3) {
    uint32_t n = uint32_t(png[i]) << 16;
    if (i + 1 < png.size()) n |= uint32_t(png[i + 1]) << 8;
    if (i + 2 < png.size()) n |= png[i + 2];
    out += BASE64[(n >> 18) & 63];
    out += BASE64[(n >> 12) & 63];
    out += i + 1 < png.size() ? BASE64[(n >> 6) & 63] : '=';
    out += i + 2 < png.size() ? BASE64[n & 63] : '=';
  }
  return out;
}

// Inside a <script> element and inside a JSON string: no "</", no quote.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += Format("\\u%04x", c);
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string HtmlText(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool HasRgb(const Tag& t) {
  return t.width > 0 && t.height > 0 && t.pixels.size() == size_t(t.width) * size_t(t.height) * 3;
}

bool HasArgb(const Tag& t) {
  return t.width > 0 && t.height > 0 && t.pixels.size() == size_t(t.width) * size_t(t.height) * 4;
}

// A cursor as one opaque picture twice its width: colour on the left, the
// alpha as grey on the right. Opaque pixels reach the page's canvas
// unchanged, where a transparent PNG would go through premultiplied alpha.
bool CursorPng(const Tag& t, std::vector<uint8_t>* png) {
  size_t w = size_t(t.width);
  std::vector<uint8_t> rgb(w * 2 * size_t(t.height) * 3);
  for (size_t y = 0; y < size_t(t.height); y++)
    for (size_t x = 0; x < w; x++) {
      const uint8_t* s = &t.pixels[(y * w + x) * 4];
      uint8_t* colour = &rgb[(y * w * 2 + x) * 3];
      uint8_t* alpha = &rgb[(y * w * 2 + w + x) * 3];
      colour[0] = s[1];
      colour[1] = s[2];
      colour[2] = s[3];
      alpha[0] = alpha[1] = alpha[2] = s[0];
    }
  return EncodePng(int32_t(w * 2), t.height, rgb.data(), nullptr, png);
}

const char PAGE_HEAD[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
)PAGE";

const char PAGE_STYLE[] = R"PAGE(<style>
body { background: #1e1f22; color: #e8e8e8; font: 14px system-ui, sans-serif; margin: 16px; }
h1 { font-size: 16px; font-weight: 600; margin: 0 0 8px; }
#status { margin: 8px 0; font-variant-numeric: tabular-nums; }
#screen { display: block; image-rendering: pixelated; max-width: 100%; border: 1px solid #555; background: #000; }
#controls button { font: inherit; padding: 4px 10px; margin-right: 4px; }
#timeline { display: flex; flex-wrap: wrap; gap: 2px; margin: 10px 0; }
#timeline button { width: 12px; height: 22px; padding: 0; border: 1px solid #222; cursor: pointer; }
#timeline button.current { outline: 2px solid #fff; outline-offset: 1px; }
.k-screenshot { background: #3d7be0; } .k-frame { background: #8a8f98; } .k-mouse { background: #e03d3d; }
.k-wheel { background: #dc3cdc; } .k-text { background: #00c8dc; }
#legend span { display: inline-block; margin-right: 12px; }
#legend i { display: inline-block; width: 10px; height: 10px; margin-right: 4px; vertical-align: -1px; }
.help { color: #aaa; }
</style>
</head>
)PAGE";

const char PAGE_BODY[] = R"PAGE(<div id="status">Loading&hellip;</div>
<canvas id="screen" width="@WIDTH@" height="@HEIGHT@"></canvas>
<div id="controls">
<button id="first" title="First step (Home)">|&#x25C0;</button><button id="prev" title="Previous step (&larr;)">&#x25C0;</button><button id="play" title="Play or pause (space)">Play</button><button id="next" title="Next step (&rarr;)">&#x25B6;</button><button id="last" title="Last step (End)">&#x25B6;|</button>
</div>
<div id="timeline"></div>
<div id="legend"><span><i class="k-screenshot"></i>screenshot</span><span><i class="k-frame"></i>frame</span><span><i class="k-mouse"></i>mouse</span><span><i class="k-wheel"></i>wheel</span><span><i class="k-text"></i>text entry</span></div>
<p class="help">Space plays and pauses, &larr; and &rarr; step, Home and End go to the first and the last step. The address ends in #step=N for the step shown.</p>
)PAGE";

const char PAGE_SCRIPT[] = R"PAGE(<script>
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
</script>
</body>
</html>
)PAGE";

void AppendOp(std::string& out, const Op& op) {
  switch (op.type) {
    case Op::Image: out += Format("[\"i\",%llu,%d,%d]", ULL(op.tag), op.x, op.y); break;
    case Op::Cursor: out += Format("[\"c\",%llu,%d,%d]", ULL(op.tag), op.x, op.y); break;
    case Op::Rect:
      out += Format("[\"r\",%d,%d,%d,%d,%u]", op.x, op.y, op.width, op.height, op.color);
      break;
    case Op::Line:
      out += Format("[\"l\",%d,%d,%d,%d,%d,%u]", op.x, op.y, op.x1, op.y1, op.size, op.color);
      break;
  }
}

void AppendOps(std::string& out, const std::vector<Op>& ops) {
  for (size_t k = 0; k < ops.size(); k++) {
    if (k) out += ",";
    AppendOp(out, ops[k]);
  }
}

}  // namespace

bool PlayerPage(const CaptureFile& file, const std::string& title, std::string* html,
                std::string* error) {
  Storyboard board = Compose(file);
  if (board.width <= 0 || board.height <= 0 ||
      uint64_t(board.width) * uint64_t(board.height) > MAX_CANVAS_PIXELS) {
    *error = Format("cannot show a capture rectangle of %dx%d pixels", board.width, board.height);
    return false;
  }
  std::set<size_t> imageTags, cursorTags;
  for (const Step& step : board.steps) {
    for (const Op& op : step.screen) imageTags.insert(op.tag);
    if (step.hasCursor) cursorTags.insert(step.cursor.tag);
  }

  std::string json = Format("{\"width\":%d,\"height\":%d,\"title\":", board.width, board.height);
  json += JsonString(title) + ",\"marks\":[";
  for (size_t i = 0; i < board.marks.size(); i++) {
    json += i ? ",\n[" : "[";
    AppendOps(json, board.marks[i]);
    json += "]";
  }
  json += "],\"steps\":[";
  std::string imgs = "<div id=\"images\" hidden>\n";
  std::vector<uint8_t> png;
  for (size_t index : imageTags) {
    const Tag& t = file.tags[index];
    if (!HasRgb(t)) continue;  // the renderer leaves it out too
    if (t.type == TAG_PNG_IMAGE) {
      png = t.png;
    } else if (!EncodePng(t.width, t.height, t.pixels.data(), nullptr, &png)) {
      *error = Format("cannot encode the image at offset %llu",
                      static_cast<unsigned long long>(t.offset));
      return false;
    }
    imgs += Format("<img id=\"i%llu\" alt=\"\" src=\"", ULL(index)) + DataUri(png) + "\">\n";
  }
  for (size_t index : cursorTags) {
    const Tag& t = file.tags[index];
    if (!HasArgb(t)) continue;
    if (!CursorPng(t, &png)) {
      *error = Format("cannot encode the cursor at offset %llu",
                      static_cast<unsigned long long>(t.offset));
      return false;
    }
    imgs += Format("<img id=\"c%llu\" alt=\"\" src=\"", ULL(index)) + DataUri(png) + "\">\n";
  }
  imgs += "</div>\n";
  for (size_t i = 0; i < board.steps.size(); i++) {
    const Step& step = board.steps[i];
    json += Format("%s{\"n\":%llu,\"at\":%llu,\"kind\":", i ? ",\n" : "", ULL(step.number),
                   ULL(step.offset));
    json += JsonString(step.kind) + ",\"screen\":[";
    AppendOps(json, step.screen);
    json += Format("],\"marks\":[%llu,%llu],\"cursor\":", ULL(step.firstMark), ULL(step.endMark));
    if (step.hasCursor) {
      AppendOps(json, {step.cursor});
    } else {
      json += "null";
    }
    json += "}";
  }
  json += "]}";

  std::string name = HtmlText(title);
  *html = PAGE_HEAD;
  *html += "<title>" + name + Format(" &middot; %llu steps</title>\n", ULL(board.steps.size()));
  *html += PAGE_STYLE;
  *html += "<body>\n<h1>" + name + "</h1>\n";
  std::string body = PAGE_BODY;
  body.replace(body.find("@WIDTH@"), 7, std::to_string(board.width));
  body.replace(body.find("@HEIGHT@"), 8, std::to_string(board.height));
  *html += body;
  *html += imgs;
  *html += "<script id=\"recording\" type=\"application/json\">" + json + "</script>\n";
  *html += PAGE_SCRIPT;
  return true;
}

}  // namespace vcs
