// Reader of capture files: the 20-byte header and the big-endian tags that
// follow it, into typed records. A damaged file still yields every tag read
// before the damage, with one precise error line that says where and what.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <map>
#include <set>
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

// One tag's fields without its pixel and stream bytes: what is kept of a
// tag once its pictures are no longer needed. Only the fields of its type
// are meaningful; the others stay 0.
struct TagFields {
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

struct Tag : TagFields {
  // Images: 3 bytes a pixel (r, g, b), a PNG image's decoded (empty when
  // its stream is damaged); cursor: 4 bytes a pixel (a, r, g, b); rows top
  // to bottom. Empty when read without pixels.
  std::vector<uint8_t> pixels;
  // TAG_PNG_IMAGE: the PNG stream as stored. Empty when read without pixels.
  std::vector<uint8_t> png;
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
  // Check and decode each PNG stream; without, and without pixels, a PNG
  // image's size is its IHDR's as written, unchecked.
  bool checkPng = true;
};

// Where a reader takes its bytes from: memory, or a file read as needed.
class Source {
public:
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  // `size` bytes at `offset`; false with "cannot read ..." on a failure.
  virtual bool ReadAt(uint64_t offset, uint8_t* to, size_t size, std::string* error) = 0;
};

class MemorySource : public Source {
public:
  MemorySource(const uint8_t* data, size_t size) : data(data), size(size) {}
  uint64_t Size() const override { return size; }
  bool ReadAt(uint64_t offset, uint8_t* to, size_t count, std::string* error) override;

private:
  const uint8_t* data;
  size_t size;
};

// A file read front to back, and at an earlier offset again when asked.
class FileSource : public Source {
public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;
  // False with "cannot open/read PATH: reason".
  bool Open(const std::string& path, std::string* error);
  uint64_t Size() const override { return size; }
  bool ReadAt(uint64_t offset, uint8_t* to, size_t count, std::string* error) override;

private:
  std::string path;
  FILE* file = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
};

// The tags of a file one at a time, each read whole as it comes, so that
// no more than one tag is held whatever the length of the file. The
// problems and lines are those of Parse, which is this reader keeping
// every tag.
class TagReader {
public:
  TagReader(Source& source, const ReadOptions& options = ReadOptions());
  // The header; false when it is not whole (the status says why).
  bool Start();
  // The next tag whole, TAG_END included; false once there is none (the
  // file ended, or the status names the problem).
  bool Next(Tag* tag);
  // Reads from the tag at `at` on, the header taken as read.
  void StartAt(uint64_t at);
  // Everything a whole read knows but the tags.
  const CaptureFile& Status() const { return file; }
  size_t Count() const { return count; }

private:
  bool ReadHeader();
  bool ReadTag(Tag* tag);
  bool Bytes(uint64_t offset, uint8_t* to, size_t size);
  bool CheckLength(const Tag& tag);
  bool CheckPixelLength(const Tag& tag, int fieldBytes, int bytesPerPixel);
  bool CheckSizeFields(Tag& tag, const uint8_t* head, uint64_t present);
  bool ReadPayload(Tag& tag, const uint8_t* p);
  bool ReadTarget(Tag& tag, const uint8_t* p);
  bool ReadIhdr(Tag& tag);
  bool ReadStream(Tag& tag);
  void Fail(Problem problem, uint64_t offset, std::string text);

  Source& source;
  ReadOptions options;
  CaptureFile file;
  uint64_t offset = HEADER_SIZE;
  size_t count = 0;
  bool started = false;
  bool done = false;
  std::vector<uint8_t> head;    // a tag's payload, pictures aside
  std::vector<uint8_t> stream;  // a PNG stream checked but not kept
};

// The whole tag at `offset` read again, with `options`; false when it does
// not read whole there.
bool ReadTagAt(Source& source, uint64_t offset, const ReadOptions& options, Tag* tag);

CaptureFile Parse(const uint8_t* data, size_t size, const ReadOptions& options = ReadOptions());
CaptureFile Parse(const std::vector<uint8_t>& bytes, const ReadOptions& options = ReadOptions());
CaptureFile ReadFile(const std::string& path, const ReadOptions& options = ReadOptions());
// The file's bytes; false with "cannot open/read PATH: reason".
bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// A file written under a temporary name beside its target and renamed to
// it once whole, so that a failed write leaves what was there before.
class OutputFile {
public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary file unless committed
  // False with "cannot write PATH: reason".
  bool Open(const std::string& path, std::string* error);
  bool Write(const void* data, size_t size, std::string* error);
  bool Flush(std::string* error);
  const std::string& TemporaryPath() const { return temporary; }
  // Closes the temporary file and renames it to the target.
  bool Commit(std::string* error);

private:
  void Discard();
  std::string path;
  std::string temporary;
  FILE* file = nullptr;
};

// Writes `bytes` to `path` through an OutputFile: a failed write leaves
// the file that was there, or none.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
// The same file by device and inode (a link to it included); false when
// either does not exist.
bool SameFile(const std::string& a, const std::string& b);
// Creates `dir` and its parents when missing.
bool MakeDirectory(const std::string& dir, std::string* error);

// Where bytes go as they are made.
class ByteOut {
public:
  virtual ~ByteOut() = default;
  virtual bool Write(const void* data, size_t size, std::string* error) = 0;
};

struct Repaired {
  std::vector<uint8_t> bytes;        // the whole-file Repair's output
  size_t kept = 0;                   // tags kept, TAG_END not counted
  bool whole = false;                // the original was sound already
  uint64_t stoppedAt = 0;            // where the read of the original stopped
  std::string stopped;               // why; empty when it read to its TAG_END
  std::vector<std::string> dropped;  // what was left out and why, one line each
  uint64_t size = 0;                 // bytes written
};

// A file that verifies from a cut-short or damaged one, keeping what is
// sound: the header, then every tag byte for byte but those that break a
// rule, and those that depend on them (an image and the tag that names it
// go together; so do a cursor and its mouse tag; frames drawn over a
// screenshot left out go with it, as do unchanged frames naming an image
// left out), then TAG_END. Where the framing itself fails (a cut, a length
// or type that does not fit) it stops: nothing after such a tag can be
// trusted to start where it seems to. False with "nothing to keep: ..."
// when the header is not whole or has no picture. The tags come from `feed`
// (read without pixels, PNG streams checked), their bytes from `source`.
class TagFeed;
bool Repair(TagFeed& feed, Source& source, ByteOut* out, Repaired* result, std::string* error);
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
// comes first among the errors, then the header's, then the tags'.
Report Verify(const CaptureFile& file);

// Verify's rules one tag at a time, in the file's order, for a file read as
// a stream: what it keeps of earlier tags is their fields. A copy goes on
// from where the original was, so tags can be tried on one.
class Checker {
public:
  explicit Checker(const Header& header) : header(header) {}
  // A capture rectangle of positive width and height.
  void CheckHeader(Report* report) const;
  // The findings of `tag`, and of the image or cursor before it that it
  // should name, into `report`.
  void Take(const TagFields& tag, Report* report);

private:
  void Error(const TagFields& tag, const std::string& text);
  void Note(const TagFields& tag, const std::string& text);
  void CheckNamed(const TagFields& tag, const TagFields& next);
  void CheckTag(const TagFields& tag, const TagFields* prev);
  void CheckSequence(const TagFields& tag, const char* what, int32_t& last);
  void CheckImage(const TagFields& tag);
  void CheckScreenshot(const TagFields& tag, const TagFields* prev);
  void CheckAniFrame(const TagFields& tag, const TagFields* prev);
  void CheckFrameFits(const TagFields& tag, const TagFields& image);
  void CheckCursor(const TagFields& tag);
  void CheckMouse(const TagFields& tag);
  void CheckTarget(const TagFields& tag);
  void CheckTargetFields(const TagFields& tag);
  void CheckTargetSubject(const TagFields& tag);
  void CheckDescribed(const TagFields& tag, const TagFields* subject, bool& described,
                      const char* what);

  Header header;
  Report* report = nullptr;
  TagFields prev;
  bool hasPrev = false;
  TagFields lead;  // an image or cursor waiting for the tag that names it
  bool hasLead = false;
  int32_t lastImageId = 0;
  int32_t lastCursorId = 0;
  std::set<int32_t> cursors;
  // The image most recently written, and the corner of the rectangle kept
  // for it: (0,0) after a screenshot, the frame's after a frame.
  TagFields latestImage;
  bool hasLatestImage = false;
  int32_t keptX = 0;
  int32_t keptY = 0;
  // The latest record each kind of description names, and whether one has.
  TagFields lastPress, lastText, lastKeyStep;
  bool hasLastPress = false, hasLastText = false, hasLastKeyStep = false;
  bool pressDescribed = false, textDescribed = false, keyStepDescribed = false;
};

// The tags of a file in order, and the pictures of earlier ones again: what
// extract, render and html walk. A whole file read hands out its tags; a
// stream reads each tag as it is asked for and keeps only a few recent
// pictures, reading an older one again from the file when it is named.
class TagFeed {
public:
  virtual ~TagFeed() = default;
  virtual const Header& FileHeader() const = 0;
  // The next tag, or null after the last; valid until the next call.
  virtual const Tag* Next() = 0;
  // The index-th tag (from 0), an image or cursor already handed out, with
  // its pixels; null when it cannot be had.
  virtual const Tag* Find(size_t index) = 0;
  // After the last tag: what the read found, Verify's report, the tags read.
  virtual const CaptureFile& Status() const = 0;
  virtual Report Findings() const = 0;
  virtual size_t Count() const = 0;
};

class WholeFeed : public TagFeed {
public:
  explicit WholeFeed(const CaptureFile& file) : file(file) {}
  const Header& FileHeader() const override { return file.header; }
  const Tag* Next() override { return next < file.tags.size() ? &file.tags[next++] : nullptr; }
  const Tag* Find(size_t index) override {
    return index < file.tags.size() ? &file.tags[index] : nullptr;
  }
  const CaptureFile& Status() const override { return file; }
  Report Findings() const override { return Verify(file); }
  size_t Count() const override { return file.tags.size(); }

private:
  const CaptureFile& file;
  size_t next = 0;
};

// A file read tag by tag and verified as it goes. With pixels it keeps the
// pictures of the latest few images and cursors, those the next steps name
// in a sound file; any other is read again from the source.
class StreamFeed : public TagFeed {
public:
  StreamFeed(Source& source, const ReadOptions& options);
  const Header& FileHeader() const override { return reader.Status().header; }
  const Tag* Next() override;
  const Tag* Find(size_t index) override;
  const CaptureFile& Status() const override { return reader.Status(); }
  Report Findings() const override { return report; }
  size_t Count() const override { return reader.Count(); }
  // PNG images whose stream is damaged, so far.
  size_t DamagedStreams() const { return damagedStreams; }

private:
  struct Kept {
    Tag tag;
    uint64_t used = 0;
  };
  void Keep(size_t index, Tag&& tag);

  Source& source;
  ReadOptions options;
  TagReader reader;
  Checker checker;
  Report report;
  bool finished = false;
  size_t damagedStreams = 0;
  Tag current;
  size_t index = SIZE_MAX;  // of `current`
  uint64_t clock = 0;
  std::map<size_t, uint64_t> offsets;  // of every image and cursor handed out
  std::map<size_t, Kept> kept;
};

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
// The same, each image written as the feed hands it out.
bool ExtractImages(TagFeed& feed, const std::string& dir, std::vector<std::string>* written,
                   std::string* error);
// The names extract writes: image-*.png and cursor-*.png.
bool IsExtractFileName(const std::string& name);

}  // namespace vcs
