// The browser player: the storyboard as JSON, the images it draws as
// data URIs in <img> elements, and a painter in the page that follows the PNG renderer's
// rules to the pixel (integer coordinates, no smoothing, the same blend). The page's
// markup, style and script are tools/player/, built into vcs_player_page.h.
#include "vcs_player_page.h"
#include "vcs_render.h"
#include "vcs_text.h"

#include <algorithm>
#include <set>
#include <utility>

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
