// The browser player: the storyboard as JSON, the images it draws as
// base64 PNG text in inert script elements (decoded by the page only when a
// step needs them), and a painter in the page that follows the PNG renderer's
// rules to the pixel (integer coordinates, no smoothing, the same blend). The page's
// markup, style and script are tools/player/, built into vcs_player_page.h.
#include "vcs_player_page.h"
#include "vcs_render.h"
#include "vcs_steps.h"
#include "vcs_text.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace vcs {

namespace {

unsigned long long ULL(uint64_t v) { return static_cast<unsigned long long>(v); }

const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::vector<uint8_t>& png) {
  std::string out;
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

// The template's @NAME@ markers, each replaced by its value in one pass: a
// value is never searched for markers itself. A marker the inspector does
// not know stays as written.
std::string FillTemplate(const std::string& text,
                         const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find('@', at);
    size_t close = open == std::string::npos ? open : text.find('@', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    auto found =
        std::find_if(values.begin(), values.end(),
                     [&](const std::pair<std::string, std::string>& v) { return v.first == name; });
    if (found == values.end()) {
      out.append(text, at, close - at);
      at = close;
      continue;
    }
    out.append(text, at, open - at);
    out += found->second;
    at = close + 1;
  }
  out.append(text, at, std::string::npos);
  return out;
}

template <size_t N>
std::string Embedded(const unsigned char (&bytes)[N]) {
  return std::string(reinterpret_cast<const char*>(bytes), N);
}

// What the side panel shows: rows of a label and a value.
using Rows = std::vector<std::pair<std::string, std::string>>;

void AppendRows(std::string& out, const Rows& rows) {
  out += "[";
  for (size_t i = 0; i < rows.size(); i++)
    out += (i ? ",[" : "[") + JsonString(rows[i].first) + "," + JsonString(rows[i].second) + "]";
  out += "]";
}

std::string ImageFormat(const Tag& t) {
  if (t.type == TAG_RGB_IMAGE) return Format("raw RGB, %d bytes", t.length - 12);
  std::string format = Format("PNG, %d bytes", t.length - 4);
  if (!t.pngError.empty()) return format + ", damaged: " + t.pngError;
  return format + Format(", %d-bit RGB", t.pngBitDepth);
}

// The image an id names: the latest image tag of that id read so far.
const Tag* ImageById(const CaptureFile& file, const std::map<int32_t, size_t>& images, int32_t id) {
  auto found = images.find(id);
  return found == images.end() ? nullptr : &file.tags[found->second];
}

void ImageRows(Rows& rows, const Tag* image, int32_t id) {
  if (!image) {
    rows.push_back({"image", Format("%d, not in the file", id)});
    return;
  }
  rows.push_back({"image", Format("%d at offset %llu", id, ULL(image->offset))});
  rows.push_back({"image size", Format("%dx%d", image->width, image->height)});
  rows.push_back({"image format", ImageFormat(*image)});
}

const char* ButtonName(uint8_t button) {
  return button == 0 ? "left" : button == 1 ? "middle" : button == 2 ? "right" : nullptr;
}

std::string Modifiers(uint8_t modifiers) {
  static const char* const NAMES[] = {"shift", "control", "X1", "X2"};
  std::string out;
  for (int bit = 0; bit < 4; bit++)
    if (modifiers & (1 << bit)) out += (out.empty() ? "" : " + ") + std::string(NAMES[bit]);
  if (modifiers >> 4) out += (out.empty() ? "" : " + ") + Format("0x%02x", modifiers & 0xF0);
  return out.empty() ? "none" : out;
}

// A step's tag in the words of its fields.
Rows StepDetails(const CaptureFile& file, const std::map<int32_t, size_t>& images, const Step& step,
                 const Tag& tag) {
  Rows rows = {{"kind", step.kind}};
  switch (tag.type) {
    case TAG_SCREENSHOT:
      ImageRows(rows, ImageById(file, images, tag.backgroundId), tag.backgroundId);
      break;
    case TAG_ANI_FRAME:
      rows.push_back({"position", Format("%d, %d", tag.x, tag.y)});
      ImageRows(rows, ImageById(file, images, tag.imageId), tag.imageId);
      break;
    case TAG_MOUSE_DOWN:
    case TAG_MOUSE_UP:
    case TAG_MOUSE_MOVE:
      rows.push_back({"position", Format("%d, %d", tag.x, tag.y)});
      if (tag.type == TAG_MOUSE_DOWN) {
        const char* button = ButtonName(tag.button);
        rows.push_back({"button", button ? button : Format("%u", tag.button)});
        rows.push_back({"click count", Format("%u", tag.clickCount)});
        rows.push_back({"modifiers", Modifiers(tag.modifiers)});
      }
      rows.push_back({"cursor", Format("%d", tag.cursorId)});
      break;
    case TAG_MOUSE_WHEEL:
      rows.push_back({"wheel direction", tag.direction == 1   ? "forward (up)"
                                         : tag.direction == 2 ? "backward (down)"
                                                              : Format("%d", tag.direction)});
      break;
    case TAG_TEXT_ENTERED:
      rows.push_back({"text rectangle", Format("%d, %d to %lld, %lld (extent %d, %d)", tag.x, tag.y,
                                               static_cast<long long>(int64_t(tag.x) + tag.width),
                                               static_cast<long long>(int64_t(tag.y) + tag.height),
                                               tag.width, tag.height)});
      break;
  }
  rows.push_back({"tag", Format("%s, %llu bytes", TypeName(tag.type), ULL(tag.size))});
  rows.push_back({"tag offset", Format("%llu", ULL(tag.offset))});
  return rows;
}

// The part of the picture a step is about, for the zoom on it; empty when
// the step is about the whole picture (a screenshot).
struct Focus {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

Focus StepFocus(const Storyboard& board, const Tag& tag, const Tag* image, bool hasMouse,
                int32_t mouseX, int32_t mouseY) {
  constexpr int32_t AROUND = 32;  // pixels each side of the pointer
  Focus f;
  if (tag.type == TAG_ANI_FRAME && image) {
    f = {tag.x, tag.y, image->width, image->height};
  } else if (tag.type == TAG_TEXT_ENTERED) {
    int64_t x0 = tag.x, y0 = tag.y, x1 = x0 + tag.width, y1 = y0 + tag.height;
    f = {std::min(x0, x1) - 4, std::min(y0, y1) - 4, std::max(x0, x1) - std::min(x0, x1) + 9,
         std::max(y0, y1) - std::min(y0, y1) + 9};
  } else if (tag.IsMouse()) {
    f = {int64_t(mouseX) - AROUND, int64_t(mouseY) - AROUND, 2 * AROUND, 2 * AROUND};
  } else if (tag.type == TAG_MOUSE_WHEEL) {
    // Around the arrow, where the composer puts it: beside the pointer, or
    // in the middle before the pointer was seen.
    int64_t x = hasMouse ? int64_t(mouseX) + 14 : board.width / 2;
    int64_t y = hasMouse ? int64_t(mouseY) : board.height / 2;
    f = {x - AROUND, y - AROUND, 2 * AROUND, 2 * AROUND};
  }
  int64_t x0 = std::max<int64_t>(f.x, 0), y0 = std::max<int64_t>(f.y, 0);
  int64_t x1 = std::min<int64_t>(f.x + f.width, board.width);
  int64_t y1 = std::min<int64_t>(f.y + f.height, board.height);
  if (x1 <= x0 || y1 <= y0) return Focus();
  return {x0, y0, x1 - x0, y1 - y0};
}

Rows HeaderRows(const CaptureFile& file, const Storyboard& board) {
  const Header& h = file.header;
  size_t png = 0, rgb = 0, cursors = 0;
  for (const Tag& t : file.tags) {
    png += t.type == TAG_PNG_IMAGE;
    rgb += t.type == TAG_RGB_IMAGE;
    cursors += t.type == TAG_CURSOR;
  }
  auto count = [](size_t n) { return Format("%llu image%s", ULL(n), n == 1 ? "" : "s"); };
  std::string images = png && rgb ? "PNG, " + count(png) + "; raw RGB, " + count(rgb)
                       : png      ? "PNG, " + count(png)
                       : rgb      ? "raw RGB, " + count(rgb)
                                  : std::string("no images");
  return {{"capture rectangle", Format("%d, %d, %dx%d", h.x, h.y, h.width, h.height)},
          {"image format", images},
          {"file", Format("%c%c%c version %u, %llu bytes", h.magic[0], h.magic[1], h.magic[2],
                          h.version, ULL(file.fileSize))},
          {"tags", Format("%llu", ULL(file.tags.size()))},
          {"cursors", Format("%llu", ULL(cursors))},
          {"steps", Format("%llu", ULL(board.steps.size()))}};
}

// The banner of a file that is cut short or damaged: what is wrong and the
// step where the recording, as read, stops being whole. Empty when sound.
std::string DamageJson(const CaptureFile& file, const Storyboard& board) {
  Report report = Verify(file);
  if (report.ok()) return "null";
  const Finding& first = report.errors.front();
  size_t others = report.errors.size() - 1;
  bool cut = !file.ok && IsCutShort(file.problem) && others == 0;
  // A read problem ends the steps; a damaged tag spoils the first step at
  // or after it, and the ones that show it after that.
  size_t step = 0;
  if (file.ok) {
    for (const Step& s : board.steps)
      if (s.offset >= first.offset) {
        step = s.number;
        break;
      }
  } else {
    step = board.steps.size();
  }
  std::string text = cut ? "Cut short: " : "Damaged: ";
  text += first.text;
  if (others) text += Format(" (and %llu more; vcs-inspect verify lists them all)", ULL(others));
  if (!file.ok)
    text += step ? Format(". The recording stops after step %llu.", ULL(step))
                 : std::string(". The recording stops before its first step.");
  else
    text += step ? Format(". Step %llu is the first it spoils.", ULL(step))
                 : std::string(", after the last step.");
  return Format("{\"kind\":\"%s\",\"step\":%llu,\"text\":", cut ? "cut" : "damaged", ULL(step)) +
         JsonString(text) + "}";
}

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

// Each step with its drawing, its details and its focus. Steps come in
// the order of their tags; the walk keeps what a step's details refer to
// (the images by id, the latest pointer position).
void AppendSteps(std::string& json, const CaptureFile& file, const Storyboard& board) {
  std::vector<StepWords> words = DescribeSteps(file, board);
  json += "\"steps\":[";
  std::map<int32_t, size_t> images;
  bool hasMouse = false;
  int32_t mouseX = 0, mouseY = 0;
  size_t index = 0;
  for (const Step& step : board.steps) {
    for (; index < file.tags.size() && file.tags[index].offset != step.offset; index++) {
      const Tag& t = file.tags[index];
      if (t.IsImage()) images[t.id] = index;
    }
    if (index == file.tags.size()) break;  // the composer makes a step of a tag only
    const Tag& tag = file.tags[index++];
    if (tag.IsMouse()) {
      hasMouse = true;
      mouseX = tag.x;
      mouseY = tag.y;
    }
    const Tag* image = tag.type == TAG_ANI_FRAME ? ImageById(file, images, tag.imageId) : nullptr;
    Focus focus = StepFocus(board, tag, image, hasMouse, mouseX, mouseY);

    json += Format("%s{\"n\":%llu,\"at\":%llu,\"kind\":", step.number > 1 ? ",\n" : "",
                   ULL(step.number), ULL(step.offset));
    json += JsonString(step.kind) + ",\"file\":" + JsonString(StepFileName(step));
    const StepWords& said = words[step.number - 1];
    json += ",\"name\":" + JsonString(said.sentence);
    if (said.width > 0)
      json += Format(",\"box\":[%d,%d,%d,%d],\"described\":%s", said.x, said.y, said.width,
                     said.height, said.described ? "true" : "false");
    else
      json += ",\"box\":null";
    json += said.same ? ",\"same\":true" : ",\"same\":false";
    json += ",\"screen\":[";
    AppendOps(json, step.screen);
    json += Format("],\"marks\":[%llu,%llu],\"cursor\":", ULL(step.firstMark), ULL(step.endMark));
    if (step.hasCursor) {
      AppendOps(json, {step.cursor});
    } else {
      json += "null";
    }
    json += ",\"details\":";
    AppendRows(json, StepDetails(file, images, step, tag));
    if (focus.width > 0) {
      json += Format(",\"focus\":[%lld,%lld,%lld,%lld]", static_cast<long long>(focus.x),
                     static_cast<long long>(focus.y), static_cast<long long>(focus.width),
                     static_cast<long long>(focus.height));
    } else {
      json += ",\"focus\":null";
    }
    json += "}";
  }
  json += "]";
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
  json += "],";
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
    imgs += Format("<script type=\"application/octet-stream\" id=\"i%llu\">", ULL(index)) +
            Base64(png) + "</script>\n";
  }
  for (size_t index : cursorTags) {
    const Tag& t = file.tags[index];
    if (!HasArgb(t)) continue;
    if (!CursorPng(t, &png)) {
      *error = Format("cannot encode the cursor at offset %llu",
                      static_cast<unsigned long long>(t.offset));
      return false;
    }
    imgs += Format("<script type=\"application/octet-stream\" id=\"c%llu\">", ULL(index)) +
            Base64(png) + "</script>\n";
  }
  imgs += "</div>\n";
  AppendSteps(json, file, board);
  json += ",\"header\":";
  AppendRows(json, HeaderRows(file, board));
  json += ",\"damage\":" + DamageJson(file, board) + "}";

  std::string name = HtmlText(title);
  *html = FillTemplate(Embedded(page::HTML), {{"TITLE", name},
                                              {"STEPS", std::to_string(board.steps.size())},
                                              {"STYLE", Embedded(page::STYLE)},
                                              {"WIDTH", std::to_string(board.width)},
                                              {"HEIGHT", std::to_string(board.height)},
                                              {"IMAGES", imgs},
                                              {"DATA", json},
                                              {"SCRIPT", Embedded(page::SCRIPT)}});
  return true;
}

}  // namespace vcs
