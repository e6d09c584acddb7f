// Reader of capture files: the 20-byte header and the big-endian tags that
// follow it, into typed records. A damaged file still yields every tag read
// before the damage, with one precise error line that says where and what.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vcs {

// Tag types as they appear in the file.
constexpr int32_t TAG_END = 0;
constexpr int32_t TAG_RGB_IMAGE = 1;
constexpr int32_t TAG_PNG_IMAGE = 2;
constexpr int32_t TAG_SCREENSHOT = 3;
constexpr int32_t TAG_CURSOR = 4;
constexpr int32_t TAG_MOUSE_UP = 5;
constexpr int32_t TAG_MOUSE_DOWN = 6;
constexpr int32_t TAG_MOUSE_MOVE = 7;
constexpr int32_t TAG_MOUSE_WHEEL = 8;
constexpr int32_t TAG_TEXT_ENTERED = 9;
constexpr int32_t TAG_ANI_FRAME = 10;
constexpr int32_t TAG_TARGET = 11;

constexpr size_t HEADER_SIZE = 20;
constexpr size_t TAG_HEADER_SIZE = 8;
// The text tag declares 8 payload bytes but always carries 16.
constexpr size_t TEXT_ENTERED_PAYLOAD = 16;
// TAG_TARGET: the fixed fields and the four string counts; each string is at
// most TARGET_STRING_MAX bytes.
constexpr int32_t TARGET_FIXED_LENGTH = 53;
constexpr int32_t TARGET_STRING_MAX = 1024;

// What a TAG_TARGET describes, whether its lookup answered, and the kinds of
// control it names.
constexpr uint8_t TARGET_PRESS = 1;
constexpr uint8_t TARGET_TEXT_ENTRY = 2;
constexpr uint8_t TARGET_KEY_CHORD = 3;
constexpr uint8_t TARGET_ANSWERED = 0;
constexpr uint8_t TARGET_NO_ANSWER = 1;
constexpr uint8_t TARGET_NOTHING_THERE = 2;
constexpr uint8_t TARGET_KIND_COUNT = 16;
constexpr uint8_t TARGET_PROTECTED = 1;
// Key chord modifiers.
constexpr uint8_t CHORD_SHIFT = 1;
constexpr uint8_t CHORD_CTRL = 2;
constexpr uint8_t CHORD_ALT = 4;
constexpr uint8_t CHORD_WIN = 8;

// "push button" for 1; "" for 0 and kinds the format does not have.
const char* TargetKindName(uint8_t kind);
// "Ctrl+S", "Enter", "Ctrl+Shift+F4", "Key 0xE7".
std::string KeyChordName(uint8_t modifiers, int32_t virtualKey);

// "TAG_MOUSE_UP" for 5; null for a type the format does not have.
const char* TypeName(int32_t type);

struct Header {
  uint8_t magic[3] = {0, 0, 0};
  uint8_t version = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// One tag. Only the fields of its type are meaningful; the others stay 0.
struct Tag {
  int32_t type = 0;
  int32_t length = 0;   // as declared by the tag header
  uint64_t offset = 0;  // of the tag header in the file
  uint64_t size = 0;    // bytes the tag occupies, header included

  // TAG_RGB_IMAGE, TAG_PNG_IMAGE: image id; TAG_CURSOR: cursor id.
  int32_t id = 0;
  // Images and cursors: size in pixels (PNG: from IHDR, -1 if unreadable).
  // TAG_TEXT_ENTERED: the signed extent of the region.
  int32_t width = 0;
  int32_t height = 0;
  // Images: 3 bytes a pixel (r, g, b), a PNG image's decoded (empty when
  // its stream is damaged); cursor: 4 bytes a pixel (a, r, g, b); rows top
  // to bottom. Empty when read without pixels.
  std::vector<uint8_t> pixels;
  // TAG_PNG_IMAGE: the PNG stream as stored. Empty when read without pixels.
  std::vector<uint8_t> png;
  // TAG_PNG_IMAGE: IHDR bit depth, colour type and interlace (-1 if none).
  int32_t pngBitDepth = -1;
  int32_t pngColorType = -1;
  int32_t pngInterlace = -1;
  // TAG_PNG_IMAGE: what is wrong with the stream, checked whole whether or
  // not pixels are kept; empty when it is a sound 8-bit RGB PNG.
  std::string pngError;

  int32_t backgroundId = 0;  // TAG_SCREENSHOT

  int32_t hotspotX = 0;  // TAG_CURSOR
  int32_t hotspotY = 0;

  // Mouse tags: cursor in effect and position. TAG_TEXT_ENTERED and
  // TAG_ANI_FRAME: top-left corner. All relative to the capture rectangle.
  int32_t cursorId = 0;
  int32_t x = 0;
  int32_t y = 0;

  uint8_t clickCount = 0;  // TAG_MOUSE_DOWN
  uint8_t button = 0;
  uint8_t modifiers = 0;

  int32_t direction = 0;  // TAG_MOUSE_WHEEL

  int32_t imageId = 0;  // TAG_ANI_FRAME
  uint8_t kind = 0;

  // TAG_TARGET: what was under a press, typed into or pressed a chord in.
  uint8_t subject = 0;   // 1 press, 2 text entry, 3 key chord
  int32_t subjectX = 0;  // the press point or the text's corner; 0 for a chord
  int32_t subjectY = 0;
  uint8_t keyModifiers = 0;  // 1 Shift, 2 Ctrl, 4 Alt, 8 Windows key
  int32_t virtualKey = 0;
  uint8_t answer = 0;  // 0 answered, 1 no answer in time, 2 nothing there
  uint8_t targetKind = 0;
  uint8_t targetFlags = 0;  // bit 0: a protected field, its name left out
  int32_t role = 0;
  int32_t targetX = 0;  // relative to the capture rectangle
  int32_t targetY = 0;
  int32_t targetWidth = 0;
  int32_t targetHeight = 0;
  std::string name;  // UTF-8, as are the three below
  std::string className;
  std::string windowTitle;
  std::string executable;
  // What is wrong with a string that fits the length (longer than
  // TARGET_STRING_MAX, not UTF-8), for Verify; empty when nothing is.
  std::string targetError;

  bool IsImage() const { return type == TAG_RGB_IMAGE || type == TAG_PNG_IMAGE; }
  bool IsMouse() const {
    return type == TAG_MOUSE_UP || type == TAG_MOUSE_DOWN || type == TAG_MOUSE_MOVE;
  }
};

enum class Problem {
  None,
  ShortHeader,  // the file ends inside the 20-byte header
  BadMagic,
  BadVersion,
  ShortTag,   // a tag header or payload is cut short
  BadLength,  // a declared length that does not fit the tag's layout
  UnknownType,
  MissingEnd,     // the tags end without TAG_END
  TrailingBytes,  // bytes after TAG_END
  Io,             // the file could not be read
};

// The file ends early: everything before the end is sound framing, and
// the whole tags can be kept.
inline bool IsCutShort(Problem p) {
  return p == Problem::ShortHeader || p == Problem::ShortTag || p == Problem::MissingEnd;
}

struct CaptureFile {
  bool ok = false;  // header and tags whole, TAG_END last
  Problem problem = Problem::None;
  uint64_t errorOffset = 0;  // where the problem was found
  std::string error;         // one line, empty when ok
  bool hasHeader = false;
  Header header;
  std::vector<Tag> tags;  // every tag read whole, TAG_END included
  bool ended = false;     // TAG_END was read
  uint64_t fileSize = 0;
};

struct ReadOptions {
  // Keep pixel and PNG bytes in the records; dump and verify do not need them.
  bool pixels = true;
  // Check and decode each PNG stream; framing alone (repair) does without.
  bool checkPng = true;
};

CaptureFile Parse(const uint8_t* data, size_t size, const ReadOptions& options = ReadOptions());
CaptureFile Parse(const std::vector<uint8_t>& bytes, const ReadOptions& options = ReadOptions());
CaptureFile ReadFile(const std::string& path, const ReadOptions& options = ReadOptions());
// The file's bytes; false with "cannot open/read PATH: reason".
bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Writes `bytes` to `path`; a failed write leaves no file behind.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
// Creates `dir` and its parents when missing.
bool MakeDirectory(const std::string& dir, std::string* error);

struct Repaired {
  std::vector<uint8_t> bytes;        // header, the whole tags kept, TAG_END
  size_t kept = 0;                   // tags kept, TAG_END not counted
  bool whole = false;                // the original was sound already
  uint64_t stoppedAt = 0;            // where the original's sound part stopped
  std::string stopped;               // why; empty when whole
  std::vector<std::string> dropped;  // images and cursors left out, one line each
  size_t after = 0;                  // whole tags from the damage on, left out
};

// A file that verifies from a cut-short or damaged one: the header and
// every whole tag before the first read error or broken rule, byte for
// byte, then TAG_END. An image or cursor whose naming tag is not kept is
// left out and listed. False with "nothing to keep: ..." when the header
// itself is not whole.
bool Repair(const std::vector<uint8_t>& original, Repaired* out, std::string* error);

// What a PNG stream's IHDR says; -1 where it could not be read.
struct PngInfo {
  int32_t width = -1;
  int32_t height = -1;
  int32_t bitDepth = -1;
  int32_t colorType = -1;
  int32_t interlace = -1;
};

// Checks a PNG stream whole, as the encoder writes it: the signature, every
// chunk's CRC, IHDR (8-bit RGB, not interlaced) then IDAT chunks then IEND
// and nothing else, and a zlib stream whose rows unfilter to exactly
// width x height pixels. `rgb`, when given, receives the pixels (3 bytes
// each, rows top to bottom). False with a one-line `error` otherwise; no
// allocation exceeds what the stream's own bytes can inflate to.
bool DecodePng(const uint8_t* png, size_t size, PngInfo* info, std::vector<uint8_t>* rgb,
               std::string* error);

// "TAG_MOUSE_MOVE length=12 cursorId=1 x=100 y=50"; images by id and size.
std::string Describe(const Tag& tag);
std::string DescribeHeader(const Header& header);

struct Finding {
  uint64_t offset = 0;
  std::string text;  // "offset 48: ..."
};

struct Report {
  std::vector<Finding> errors;
  std::vector<Finding> notes;  // unusual but written that way on purpose
  bool ok() const { return errors.empty(); }
};

// Ordering and consistency rules between tags. A read problem of the file
// comes first among the errors.
Report Verify(const CaptureFile& file);

// What a file read amounts to: sound (no error), cut short (its only error
// is that it ends early), or damaged (any other error, a bad PNG stream
// included).
enum class Verdict { Sound, CutShort, Damaged };
Verdict Judge(const CaptureFile& file, const Report& report);

// Writes every image of a file read with pixels into `dir` (created when
// missing): RGB images encoded as PNG, PNG images as stored, cursors as RGBA
// PNG. Names are image-<id>.png and cursor-<id>.png. An image that cannot
// be written (a damaged PNG stream, no pixels, a failed write) leaves no
// file; false then, with one line in `error` for each such image.
bool ExtractImages(const CaptureFile& file, const std::string& dir,
                   std::vector<std::string>* written, std::string* error);

}  // namespace vcs
