#include "vcs_reader.h"
#include "vcs_text.h"

#include <errno.h>
#include <stdio.h>

#include <cstring>
#include <filesystem>

namespace vcs {

namespace {

// Payload layouts, in bytes. Images and cursors grow by their pixels; the
// text tag's declared length is not its size.
//   type               declared length        payload present
//   TAG_END             0                      0
//   TAG_RGB_IMAGE       12 + 3*w*h             length
//   TAG_PNG_IMAGE       4 + n                  length
//   TAG_SCREENSHOT      4                      length
//   TAG_CURSOR          20 + 4*w*h             length
//   TAG_MOUSE_UP/MOVE   12                     length
//   TAG_MOUSE_DOWN      15                     length
//   TAG_MOUSE_WHEEL     4                      length
//   TAG_TEXT_ENTERED    8 (any is accepted)    16
//   TAG_ANI_FRAME       13                     length
//   TAG_TARGET          53 + four strings      length
struct Layout {
  const char* name;
  int32_t fixedLength;  // -1: variable or not checked
  // Decides only where fixedLength is -1. It covers the fields in front of the pixels or PNG
  // bytes, so those can be read before the variable part is measured.
  int32_t minLength;
};

const Layout LAYOUTS[] = {
    {"TAG_END", 0, 0},          {"TAG_RGB_IMAGE", -1, 12},
    {"TAG_PNG_IMAGE", -1, 4},   {"TAG_SCREENSHOT", 4, 4},
    {"TAG_CURSOR", -1, 20},     {"TAG_MOUSE_UP", 12, 12},
    {"TAG_MOUSE_DOWN", 15, 15}, {"TAG_MOUSE_MOVE", 12, 12},
    {"TAG_MOUSE_WHEEL", 4, 4},  {"TAG_TEXT_ENTERED", -1, 0},
    {"TAG_ANI_FRAME", 13, 13},  {"TAG_TARGET", -1, TARGET_FIXED_LENGTH},
};
// Eleven rows, so types 0 to 10 are accepted; a new row widens the range by itself.
constexpr int32_t TYPE_COUNT = sizeof(LAYOUTS) / sizeof(LAYOUTS[0]);

const uint8_t MAGIC[3] = {'V', 'C', 'S'};
constexpr uint8_t VERSION = 1;

// Indexed by the kind byte of a TAG_ANI_FRAME. Parsing accepts any kind, so a user of this table
// has to check the bound first.
const char* FRAME_KIND_NAMES[] = {
    "FRAME_OTHER",      "FRAME_MOUSE_UP",  "FRAME_MOUSE_DOWN",  "FRAME_MOUSE_OVER",
    "FRAME_MOUSE_MOVE", "FRAME_KEY_CLICK", "FRAME_MOUSE_WHEEL",
};

// Big-endian. Each byte is widened to unsigned before the shift, because a top byte of 0x80 or
// more would overflow a signed int. FF FF FF FE gives -2.
int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                              (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

const char* TARGET_KIND_NAMES[TARGET_KIND_COUNT] = {
    "",     "push button", "check box", "radio button", "edit", "combo box",
    "list", "list item",   "menu item", "link",         "tab",  "window",
    "text", "scroll bar",  "slider",    "tree item",
};

// Where the first byte that is not UTF-8 sits, or -1.
long FirstNonUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    size_t more;
    if (c < 0x80)
      more = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      more = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      more = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      more = 3;
    else
      return long(i);
    if (more > s.size() - i - 1) return long(i);
    for (size_t k = 1; k <= more; k++)
      if ((uint8_t(s[i + k]) >> 6) != 2) return long(i);
    i += more + 1;
  }
  return -1;
}

// A TAG_TARGET's strings within their limit and UTF-8; what is wrong goes
// to Verify, the tag being framed by its length all the same.
void CheckTargetStrings(Tag& tag) {
  const std::string* strings[] = {&tag.name, &tag.className, &tag.windowTitle, &tag.executable};
  const char* names[] = {"name", "className", "windowTitle", "executable"};
  for (int i = 0; i < 4; i++) {
    if (strings[i]->size() > size_t(TARGET_STRING_MAX)) {
      tag.targetError =
          Format("TAG_TARGET %s count %llu is outside 0..%d", names[i],
                 static_cast<unsigned long long>(strings[i]->size()), TARGET_STRING_MAX);
      return;
    }
    long bad = FirstNonUtf8(*strings[i]);
    if (bad >= 0) {
      tag.targetError = Format("TAG_TARGET %s is not UTF-8 at its byte %ld", names[i], bad);
      return;
    }
  }
}

// Sizes in unsigned 64 bits: even (2^31 - 1)^2 four-byte pixels fit, so a
// damaged width and height cannot wrap around to a plausible length.
uint64_t PixelBytes(int32_t width, int32_t height, int bytesPerPixel) {
  // Neither size may be negative, since the conversion would make it huge; CheckPixelLength
  // refuses those first. 65536 x 65536 at 4 bytes gives 17179869184 here, where 32 bits would wrap
  // to 0.
  return uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel);
}

class Parser {
public:
  Parser(const uint8_t* data, size_t size, const ReadOptions& options)
      : data(data), size(size), options(options) {}

  // On failure the result still carries the header and the tags that were read before the fault.
  CaptureFile Run() {
    file.fileSize = size;
    if (!ReadHeader()) return file;
    uint64_t offset = HEADER_SIZE;
    // A successful ReadTag advances by at least the 8 bytes of a tag header, so the loop ends at
    // TAG_END or at a failure. A file with nothing after its header fails in the first pass.
    while (!file.ended) {
      if (!ReadTag(offset)) return file;
    }
    if (offset < size) {
      Fail(Problem::TrailingBytes, offset,
           Format("offset %llu: %llu bytes after TAG_END", ULL(offset), ULL(size - offset)));
      return file;
    }
    file.ok = true;
    return file;
  }

private:
  static unsigned long long ULL(uint64_t v) { return static_cast<unsigned long long>(v); }

  void Fail(Problem problem, uint64_t offset, std::string text) {
    file.ok = false;
    file.problem = problem;
    file.errorOffset = offset;
    file.error = std::move(text);
  }

  bool ReadHeader() {
    // Magic and version are tested before the full size, so a short file of another format is
    // named as such. Ten bytes starting "ABC" give BadMagic; ten starting with the right magic and
    // version give ShortHeader, as does an empty file.
    if (size >= 3 && memcmp(data, MAGIC, 3) != 0) {
      Fail(Problem::BadMagic, 0,
           Format("offset 0: magic is %02X %02X %02X, expected 56 43 53 (\"VCS\")", data[0],
                  data[1], data[2]));
      return false;
    }
    if (size >= 4 && data[3] != VERSION) {
      Fail(Problem::BadVersion, 3, Format("offset 3: version is %u, expected 1", data[3]));
      return false;
    }
    if (size < HEADER_SIZE) {
      Fail(Problem::ShortHeader, size,
           Format("file ends at offset %llu inside the 20-byte header", ULL(size)));
      return false;
    }
    Header& h = file.header;
    memcpy(h.magic, data, 3);
    h.version = data[3];
    h.x = GetInt32(data + 4);
    h.y = GetInt32(data + 8);
    h.width = GetInt32(data + 12);
    h.height = GetInt32(data + 16);
    // Stays set when a later tag fails, which tells the caller that the header fields are real.
    file.hasHeader = true;
    return true;
  }

  // Reads the tag at `offset` and moves `offset` past it.
  bool ReadTag(uint64_t& offset) {
    // Cannot wrap: ReadTag advances `offset` only over bytes it has found present.
    uint64_t left = size - offset;
    if (left == 0) {
      Fail(Problem::MissingEnd, offset,
           Format("file ends at offset %llu without TAG_END", ULL(offset)));
      return false;
    }
    if (left < TAG_HEADER_SIZE) {
      Fail(Problem::ShortTag, offset,
           Format("offset %llu: tag header needs 8 bytes, %llu present", ULL(offset), ULL(left)));
      return false;
    }
    Tag tag;
    tag.offset = offset;
    tag.type = GetInt32(data + offset);
    tag.length = GetInt32(data + offset + 4);
    // Must come before the table lookup below, which has no bound of its own.
    if (tag.type < 0 || tag.type >= TYPE_COUNT) {
      Fail(Problem::UnknownType, offset,
           Format("offset %llu: unknown tag type %d (length %d)", ULL(offset), tag.type,
                  tag.length));
      return false;
    }
    const Layout& layout = LAYOUTS[tag.type];
    if (!CheckLength(tag, layout)) return false;

    // The conversion is sound because CheckLength has refused negative lengths. The text tag skips
    // that check, and its length is not used here.
    uint64_t payload = tag.type == TAG_TEXT_ENTERED ? TEXT_ENTERED_PAYLOAD : uint64_t(tag.length);
    // Counts everything up to the end of the file, later tags included, so more than the payload
    // is normal.
    uint64_t present = left - TAG_HEADER_SIZE;
    // A size that disagrees with the length is damage, not a cut, even when
    // the declared length also runs past the end of the file.
    if (!CheckSizeFields(tag, data + offset + TAG_HEADER_SIZE, present)) return false;
    if (present < payload) {
      if (tag.type == TAG_TEXT_ENTERED)
        Fail(Problem::ShortTag, offset,
             Format("offset %llu: tag TAG_TEXT_ENTERED carries 16 payload bytes (length says %d), "
                    "%llu present",
                    ULL(offset), tag.length, ULL(present)));
      else
        Fail(Problem::ShortTag, offset,
             Format("offset %llu: tag %s declares %d payload bytes, %llu present", ULL(offset),
                    layout.name, tag.length, ULL(present)));
      return false;
    }
    tag.size = TAG_HEADER_SIZE + payload;
    if (!ReadPayload(tag, data + offset + TAG_HEADER_SIZE)) return false;
    // The type is read before the tag is moved into the list.
    if (tag.type == TAG_END) file.ended = true;
    file.tags.push_back(std::move(tag));
    offset += TAG_HEADER_SIZE + payload;
    return true;
  }

  // The negative test comes first so that it gets its own message. A TAG_MOUSE_DOWN of length 12
  // then fails the fixed length of 15, and a TAG_CURSOR of length 19 the minimum of 20.
  bool CheckLength(const Tag& tag, const Layout& layout) {
    if (tag.type == TAG_TEXT_ENTERED) return true;
    if (tag.length < 0) {
      Fail(Problem::BadLength, tag.offset,
           Format("offset %llu: tag %s declares negative length %d", ULL(tag.offset), layout.name,
                  tag.length));
      return false;
    }
    if (layout.fixedLength >= 0 && tag.length != layout.fixedLength) {
      Fail(Problem::BadLength, tag.offset,
           Format("offset %llu: tag %s declares length %d, its layout has %d", ULL(tag.offset),
                  layout.name, tag.length, layout.fixedLength));
      return false;
    }
    if (tag.length < layout.minLength) {
      Fail(Problem::BadLength, tag.offset,
           Format("offset %llu: tag %s declares length %d, its layout needs at least %d",
                  ULL(tag.offset), layout.name, tag.length, layout.minLength));
      return false;
    }
    return true;
  }

  // The length must match exactly. An RGB image of 2x3 pixels needs 12 + 3*6 = 30, a cursor of
  // that size 20 + 4*6 = 44. A width or height of zero passes if the length covers the fields
  // alone.
  bool CheckPixelLength(const Tag& tag, int fieldBytes, int bytesPerPixel) {
    if (tag.width < 0 || tag.height < 0) {
      Fail(Problem::BadLength, tag.offset,
           Format("offset %llu: tag %s has a negative size of %dx%d pixels", ULL(tag.offset),
                  LAYOUTS[tag.type].name, tag.width, tag.height));
      return false;
    }
    uint64_t need = fieldBytes + PixelBytes(tag.width, tag.height, bytesPerPixel);
    if (need == uint64_t(tag.length)) return true;
    Fail(Problem::BadLength, tag.offset,
         Format("offset %llu: tag %s of %dx%d pixels needs length %llu, declares %d",
                ULL(tag.offset), LAYOUTS[tag.type].name, tag.width, tag.height, ULL(need),
                tag.length));
    return false;
  }

  // With too few bytes present to read the size, this returns true and leaves the error to
  // ReadTag: the minimum length of these types equals the bytes tested for here, so the payload is
  // then certain to be reported as short.
  bool CheckSizeFields(Tag& tag, const uint8_t* p, uint64_t present) {
    if (tag.type == TAG_RGB_IMAGE && present >= 12) {
      tag.width = GetInt32(p + 4);
      tag.height = GetInt32(p + 8);
      return CheckPixelLength(tag, 12, 3);
    }
    if (tag.type == TAG_CURSOR && present >= 20) {
      tag.width = GetInt32(p + 12);
      tag.height = GetInt32(p + 16);
      return CheckPixelLength(tag, 20, 4);
    }
    return true;
  }

  bool ReadPayload(Tag& tag, const uint8_t* p) {
    switch (tag.type) {
      case TAG_END: break;
      case TAG_RGB_IMAGE:
        tag.id = GetInt32(p);
        tag.width = GetInt32(p + 4);
        tag.height = GetInt32(p + 8);
        if (options.pixels) tag.pixels.assign(p + 12, p + tag.length);
        break;
      case TAG_PNG_IMAGE: {
        tag.id = GetInt32(p);
        PngInfo info;
        if (!options.checkPng) {
          tag.width = tag.height = -1;
          if (options.pixels) tag.png.assign(p + 4, p + tag.length);
          break;
        }
        if (DecodePng(p + 4, size_t(tag.length) - 4, &info, options.pixels ? &tag.pixels : nullptr,
                      &tag.pngError))
          tag.pngError.clear();
        tag.width = info.width;
        tag.height = info.height;
        tag.pngBitDepth = info.bitDepth;
        tag.pngColorType = info.colorType;
        tag.pngInterlace = info.interlace;
        if (options.pixels) tag.png.assign(p + 4, p + tag.length);
        break;
      }
      case TAG_SCREENSHOT: tag.backgroundId = GetInt32(p); break;
      case TAG_CURSOR:
        // Hot spot before size.
        tag.id = GetInt32(p);
        tag.hotspotX = GetInt32(p + 4);
        tag.hotspotY = GetInt32(p + 8);
        tag.width = GetInt32(p + 12);
        tag.height = GetInt32(p + 16);
        if (options.pixels) tag.pixels.assign(p + 20, p + tag.length);
        break;
      case TAG_MOUSE_UP:
      case TAG_MOUSE_MOVE:
        tag.cursorId = GetInt32(p);
        tag.x = GetInt32(p + 4);
        tag.y = GetInt32(p + 8);
        break;
      case TAG_MOUSE_DOWN:
        tag.cursorId = GetInt32(p);
        tag.x = GetInt32(p + 4);
        tag.y = GetInt32(p + 8);
        tag.clickCount = p[12];
        tag.button = p[13];
        tag.modifiers = p[14];
        break;
      case TAG_MOUSE_WHEEL: tag.direction = GetInt32(p); break;
      case TAG_TEXT_ENTERED:
        tag.x = GetInt32(p);
        tag.y = GetInt32(p + 4);
        tag.width = GetInt32(p + 8);
        tag.height = GetInt32(p + 12);
        break;
      case TAG_ANI_FRAME:
        tag.x = GetInt32(p);
        tag.y = GetInt32(p + 4);
        tag.imageId = GetInt32(p + 8);
        tag.kind = p[12];
        break;
      case TAG_TARGET: return ReadTarget(tag, p);
    }
    return true;
  }

  // Four counted strings after 37 fixed bytes, each within the length.
  bool ReadTarget(Tag& tag, const uint8_t* p) {
    tag.subject = p[0];
    tag.subjectX = GetInt32(p + 1);
    tag.subjectY = GetInt32(p + 5);
    tag.keyModifiers = p[9];
    tag.virtualKey = GetInt32(p + 10);
    tag.answer = p[14];
    tag.targetKind = p[15];
    tag.targetFlags = p[16];
    tag.role = GetInt32(p + 17);
    tag.targetX = GetInt32(p + 21);
    tag.targetY = GetInt32(p + 25);
    tag.targetWidth = GetInt32(p + 29);
    tag.targetHeight = GetInt32(p + 33);
    uint64_t at = 37;
    for (std::string* field : {&tag.name, &tag.className, &tag.windowTitle, &tag.executable}) {
      int32_t count = uint64_t(tag.length) - at >= 4 ? GetInt32(p + at) : -1;
      if (count < 0 || uint64_t(count) > uint64_t(tag.length) - at - 4) {
        Fail(Problem::BadLength, tag.offset,
             Format("offset %llu: tag TAG_TARGET has a string at payload byte %llu that does not "
                    "fit its length %d",
                    ULL(tag.offset), ULL(at), tag.length));
        return false;
      }
      field->assign(reinterpret_cast<const char*>(p + at + 4), size_t(count));
      at += 4 + uint64_t(count);
    }
    CheckTargetStrings(tag);
    if (at != uint64_t(tag.length)) {
      Fail(Problem::BadLength, tag.offset,
           Format("offset %llu: tag TAG_TARGET declares length %d, its strings end at %llu",
                  ULL(tag.offset), tag.length, ULL(at)));
      return false;
    }
    return true;
  }

  const uint8_t* data;
  // Held in 64 bits to match the offsets it is compared with and subtracted from.
  uint64_t size;
  const ReadOptions& options;
  CaptureFile file;
};

}  // namespace

// Returns nullptr for a type outside the table, so callers must test before printing.
const char* TypeName(int32_t type) {
  return type >= 0 && type < TYPE_COUNT ? LAYOUTS[type].name : nullptr;
}

CaptureFile Parse(const uint8_t* data, size_t size, const ReadOptions& options) {
  return Parser(data, size, options).Run();
}

// An empty vector may have a null data pointer; the size of 0 ends in ShortHeader before it is
// read.
CaptureFile Parse(const std::vector<uint8_t>& bytes, const ReadOptions& options) {
  return Parse(bytes.data(), bytes.size(), options);
}

// An empty file succeeds with no bytes. On failure `bytes` is empty, never a partial read.
bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  // A directory or a failing device opens and then fails to read; the
  // stream's error flag tells that from the end of a file.
  uint8_t chunk[65536];
  size_t got;
  // Cleared so that an older error is not blamed for a failed read.
  errno = 0;
  while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  // Taken before fclose, which ends the stream and may change errno. EIO stands in when the read
  // set no code.
  int readError = ferror(in) ? (errno != 0 ? errno : EIO) : 0;
  fclose(in);
  if (readError != 0) {
    *error = "cannot read " + path + ": " + strerror(readError);
    bytes->clear();
    return false;
  }
  return true;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) {
    *error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose comes first so that it runs even after a short write. It also flushes buffered data, so
  // a full disk may show only here.
  ok = fclose(out) == 0 && ok;
  if (!ok) {
    *error = "cannot write " + path;
    // Removes the partial file. Earlier contents of that path are already gone, because opening
    // with "wb" truncates.
    remove(path.c_str());
  }
  return ok;
}

bool MakeDirectory(const std::string& dir, std::string* error) {
  std::error_code ec;
  // A directory that already exists sets no error, so the function succeeds; the call's own result
  // only says whether something was created.
  std::filesystem::create_directories(dir, ec);
  if (ec) *error = "cannot create " + dir + ": " + ec.message();
  return !ec;
}

CaptureFile ReadFile(const std::string& path, const ReadOptions& options) {
  std::vector<uint8_t> bytes;
  CaptureFile failed;
  if (!ReadBytes(path, &bytes, &failed.error)) {
    // Sets a file that could not be read apart from one with damaged contents.
    failed.problem = Problem::Io;
    return failed;
  }
  return Parse(bytes, options);
}

const char* TargetKindName(uint8_t kind) {
  return kind < TARGET_KIND_COUNT ? TARGET_KIND_NAMES[kind] : "";
}

std::string KeyChordName(uint8_t modifiers, int32_t vk) {
  std::string name;
  const struct {
    uint8_t bit;
    const char* text;
  } order[] = {
      {CHORD_CTRL, "Ctrl+"}, {CHORD_ALT, "Alt+"}, {CHORD_SHIFT, "Shift+"}, {CHORD_WIN, "Win+"}};
  for (const auto& m : order)
    if (modifiers & m.bit) name += m.text;
  const struct {
    int32_t vk;
    const char* text;
  } keys[] = {{0x08, "Backspace"}, {0x09, "Tab"},     {0x0D, "Enter"},     {0x1B, "Esc"},
              {0x20, "Space"},     {0x21, "Page Up"}, {0x22, "Page Down"}, {0x23, "End"},
              {0x24, "Home"},      {0x25, "Left"},    {0x26, "Up"},        {0x27, "Right"},
              {0x28, "Down"},      {0x2D, "Insert"},  {0x2E, "Delete"}};
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return name + char(vk);
  if (vk >= 0x70 && vk <= 0x87) return name + Format("F%d", vk - 0x6F);
  for (const auto& k : keys)
    if (k.vk == vk) return name + k.text;
  return name + Format("Key 0x%02X", unsigned(vk) & 0xFFFFFFFFu);
}

// A string as dump shows it: quoted, with quotes, backslashes and control
// bytes escaped; UTF-8 passes as it is.
static std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    uint8_t u = uint8_t(c);
    if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else if (u < 0x20 || u == 0x7F)
      out += Format("\\x%02X", u);
    else
      out += c;
  }
  return out + "\"";
}

static std::string DescribeTarget(const Tag& t) {
  static const char* SUBJECTS[] = {"?", "press", "text entry", "key chord"};
  static const char* ANSWERS[] = {"answered", "no answer", "nothing there"};
  std::string line = Format(" subject=%u", t.subject);
  if (t.subject >= 1 && t.subject <= 3) line += Format(" (%s)", SUBJECTS[t.subject]);
  if (t.subject == TARGET_KEY_CHORD)
    line += Format(" keyModifiers=%u virtualKey=0x%02X (%s)", t.keyModifiers,
                   unsigned(t.virtualKey), KeyChordName(t.keyModifiers, t.virtualKey).c_str());
  else
    line += Format(" subjectX=%d subjectY=%d", t.subjectX, t.subjectY);
  line += Format(" answer=%u", t.answer);
  if (t.answer <= 2) line += Format(" (%s)", ANSWERS[t.answer]);
  if (t.answer != TARGET_ANSWERED) return line;
  line += Format(" kind=%u", t.targetKind);
  if (t.targetKind > 0 && t.targetKind < TARGET_KIND_COUNT)
    line += Format(" (%s)", TargetKindName(t.targetKind));
  line += Format(" flags=%u%s role=%d rect=(%d,%d %dx%d)", t.targetFlags,
                 (t.targetFlags & TARGET_PROTECTED) ? " (protected)" : "", t.role, t.targetX,
                 t.targetY, t.targetWidth, t.targetHeight);
  line += " name=" + Quoted(t.name) + " className=" + Quoted(t.className) +
          " windowTitle=" + Quoted(t.windowTitle) + " executable=" + Quoted(t.executable);
  return line;
}

std::string DescribeHeader(const Header& h) {
  return Format("%c%c%c version %u x=%d y=%d width=%d height=%d", h.magic[0], h.magic[1],
                h.magic[2], h.version, h.x, h.y, h.width, h.height);
}

std::string Describe(const Tag& t) {
  const char* name = TypeName(t.type);
  std::string line =
      name ? Format("%s length=%d", name, t.length) : Format("type %d length=%d", t.type, t.length);
  switch (t.type) {
    case TAG_RGB_IMAGE: line += Format(" id=%d %dx%d", t.id, t.width, t.height); break;
    case TAG_PNG_IMAGE:
      if (t.width < 0)
        line += Format(" id=%d (no IHDR) png=%d bytes", t.id, t.length - 4);
      else
        line += Format(" id=%d %dx%d png=%d bytes", t.id, t.width, t.height, t.length - 4);
      break;
    case TAG_SCREENSHOT: line += Format(" backgroundId=%d", t.backgroundId); break;
    case TAG_CURSOR:
      line +=
          Format(" id=%d hotspot=(%d,%d) %dx%d", t.id, t.hotspotX, t.hotspotY, t.width, t.height);
      break;
    case TAG_MOUSE_UP:
    case TAG_MOUSE_MOVE: line += Format(" cursorId=%d x=%d y=%d", t.cursorId, t.x, t.y); break;
    case TAG_MOUSE_DOWN:
      line += Format(" cursorId=%d x=%d y=%d clickCount=%u button=%u modifiers=%u", t.cursorId, t.x,
                     t.y, t.clickCount, t.button, t.modifiers);
      break;
    case TAG_MOUSE_WHEEL: line += Format(" direction=%d", t.direction); break;
    case TAG_TEXT_ENTERED:
      line += Format(" x=%d y=%d width=%d height=%d", t.x, t.y, t.width, t.height);
      break;
    case TAG_ANI_FRAME:
      line += Format(" x=%d y=%d imageId=%d kind=%u", t.x, t.y, t.imageId, t.kind);
      if (t.kind < sizeof(FRAME_KIND_NAMES) / sizeof(FRAME_KIND_NAMES[0]))
        line += Format(" %s", FRAME_KIND_NAMES[t.kind]);
      break;
    case TAG_TARGET: line += DescribeTarget(t); break;
  }
  return line;
}

}  // namespace vcs
