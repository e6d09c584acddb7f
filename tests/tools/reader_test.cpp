// The capture-file reader on byte fixtures built here: the worked examples of
// the format, files cut short at every byte, malformed framing, the ordering
// rules of Verify, and image extraction.
#include "../support/hex_bytes.h"
#include "target_tags.h"
#include "vcs_reader.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <zlib.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using capture::test::Hex;

// Assembles capture files the way the writers lay them out.
class FileBuilder {
public:
  // The other appenders all come down to this one. It returns the builder itself, so calls chain
  // and bytes land in call order. The argument must not be the builder's own `bytes`, since insert
  // may not copy a vector into itself.
  FileBuilder& Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  // Big-endian, most significant byte first. The cast to unsigned comes before the shifts, so
  // negative values have a defined bit pattern: -5 becomes FF FF FF FB, the x of the mouse-up
  // example.
  FileBuilder& Int(int32_t v) {
    uint32_t u = uint32_t(v);
    return Raw({uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)});
  }
  FileBuilder& Byte(uint8_t b) { return Raw({b}); }
  // Four bytes of magic and version plus four ints make 20 bytes, so the first tag of each built
  // file starts at offset 20. The expected offsets in the tests count from there.
  FileBuilder& Header(int32_t x, int32_t y, int32_t w, int32_t h) {
    return Raw({'V', 'C', 'S', 1}).Int(x).Int(y).Int(w).Int(h);
  }
  // Writes the 8-byte tag header only. The length is whatever the caller declares and is not
  // compared with the payload appended next, which is how the malformed cases get lengths that
  // disagree with their content.
  FileBuilder& Tag(int32_t type, int32_t length) { return Int(type).Int(length); }
  FileBuilder& End() { return Tag(vcs::TAG_END, 0); }
  // The 12 counts id, width and height; three bytes a pixel follow. 2x1 declares 12 + 6 = 18 and
  // takes 26 bytes with its tag header. Adding id to the pattern gives images of equal size but
  // different id different pixels.
  FileBuilder& Rgb(int32_t id, int32_t w, int32_t h) {
    Tag(vcs::TAG_RGB_IMAGE, 12 + 3 * w * h).Int(id).Int(w).Int(h);
    for (int i = 0; i < 3 * w * h; i++) Byte(uint8_t(i * 7 + id));
    return *this;
  }
  // The payload is the id and then the stream, with no width or height fields: a reader has to
  // take the size from the IHDR chunk inside the stream.
  FileBuilder& Png(int32_t id, const Bytes& png) {
    return Tag(vcs::TAG_PNG_IMAGE, int32_t(4 + png.size())).Int(id).Raw(png);
  }
  FileBuilder& Screenshot(int32_t id) { return Tag(vcs::TAG_SCREENSHOT, 4).Int(id); }
  // The 20 counts five ints; four bytes a pixel follow, alpha first. 1x1 declares 24 and takes 32
  // bytes in the file. The bytes count down from 255, so the first pixel is FF FE FD FC.
  FileBuilder& Cursor(int32_t id, int32_t hx, int32_t hy, int32_t w, int32_t h) {
    Tag(vcs::TAG_CURSOR, 20 + 4 * w * h).Int(id).Int(hx).Int(hy).Int(w).Int(h);
    for (int i = 0; i < 4 * w * h; i++) Byte(uint8_t(255 - i));
    return *this;
  }
  // For the mouse tags whose payload is just three ints, such as move and up: 12 bytes declared,
  // 20 in the file. A mouse-down tag carries three more bytes and has its own method.
  FileBuilder& Mouse(int32_t type, int32_t cursor, int32_t x, int32_t y) {
    return Tag(type, 12).Int(cursor).Int(x).Int(y);
  }
  // The parameters run button, modifiers, clicks so that the common case needs none of them, but
  // the file order is clicks, button, modifiers. Three ints and three bytes make the 15 declared.
  FileBuilder& MouseDown(int32_t cursor, int32_t x, int32_t y, uint8_t button = 0,
                         uint8_t modifiers = 0, uint8_t clicks = 1) {
    return Tag(vcs::TAG_MOUSE_DOWN, 15)
        .Int(cursor)
        .Int(x)
        .Int(y)
        .Byte(clicks)
        .Byte(button)
        .Byte(modifiers);
  }
  FileBuilder& Wheel(int32_t direction) { return Tag(vcs::TAG_MOUSE_WHEEL, 4).Int(direction); }
  // Writes four ints, 16 bytes, while declaring 8 by default. The reader accepts this for text
  // tags and steps over 24 bytes, header included. Passing another length changes the declaration
  // only, not what is written.
  FileBuilder& Text(int32_t x, int32_t y, int32_t w, int32_t h, int32_t length = 8) {
    return Tag(vcs::TAG_TEXT_ENTERED, length).Int(x).Int(y).Int(w).Int(h);
  }
  // Three ints and one byte give 13, so a frame tag takes 21 bytes and the tag after it need not
  // start on a multiple of four.
  FileBuilder& Frame(int32_t x, int32_t y, int32_t image, uint8_t kind) {
    return Tag(vcs::TAG_ANI_FRAME, 13).Int(x).Int(y).Int(image).Byte(kind);
  }
  // Doubles as the offset at which the next tag will start, which the truncation test records as
  // it builds its file.
  size_t Size() const { return bytes.size(); }

  Bytes bytes;
};

// A PNG stream as the library stores it, made with libpng the way the
// encoder calls it: IHDR, IDAT, IEND and no other chunk.
void AppendToBytes(png_structp png, png_bytep data, png_size_t size) {
  // The pointer is the `&out` given to png_set_write_fn below, so the vector has to outlive the
  // writes made through `png`.
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// `rgb` must hold w * h * 3 bytes, rows packed without padding, because each row pointer is
// computed from that layout. When libpng reports an error, the test is marked failed and the
// result is empty.
Bytes EncodeRgbPng(int32_t w, int32_t h, const Bytes& rgb) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where setjmp then returns non-zero. It
  // has to be armed before the write calls below; an error raised without it would have no valid
  // place to return to.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng failed";
    return {};
  }
  // Must come before png_write_info, which already emits the signature and the IHDR chunk through
  // this callback. The null flush function is fine for a vector, which has nothing to flush.
  png_set_write_fn(png, &out, AppendToBytes, nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Row y starts at y * w * 3. Widening y to size_t first keeps the product out of 32-bit
  // arithmetic.
  for (int32_t y = 0; y < h; y++)
    png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t(y) * w * 3));
  // Writes the closing IEND chunk. Without this call the stream would stop after the image data.
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---------------------------------------------------------------------------
// Worked examples of the format, in one file, read back field by field.

TEST(ReaderGolden, WorkedExamplesReadBack) {
  // Tags follow one another without padding, so each offset checked below is the previous one plus
  // 8 plus the payload carried: 20, 40, 60, 84, 105, 131, and 139 for the end of the file.
  // Changing one line of the hex moves the offsets after it.
  Bytes file =
      Hex("56 43 53 01 00 00 00 64 00 00 00 C8 00 00 02 80 00 00 01 E0"  // header (100,200,640,480)
          "00 00 00 07 00 00 00 0C 00 00 00 01 00 00 00 64 00 00 00 32"  // mouse move
          "00 00 00 05 00 00 00 0C 00 00 00 01 FF FF FF FB 00 00 00 03"  // mouse up at x -5
          "00 00 00 09 00 00 00 08 00 00 00 0A 00 00 00 14 00 00 00 23 00 00 00 00"  // text
          "00 00 00 0A 00 00 00 0D 00 00 00 28 00 00 00 10 00 00 00 03 03"           // ani frame
          "00 00 00 01 00 00 00 12 00 00 00 04 00 00 00 02 00 00 00 01 FF 00 00 00 00 FF"  // rgb
          "00 00 00 00 00 00 00 00");                                                      // end
  vcs::CaptureFile f = vcs::Parse(file);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_TRUE(f.ended);
  EXPECT_EQ(f.problem, vcs::Problem::None);
  EXPECT_EQ(f.error, "");

  // The magic is three characters directly followed by the version byte, so the string is built
  // from a pointer range and does not rely on a terminator.
  EXPECT_EQ(std::string(f.header.magic, f.header.magic + 3), "VCS");
  EXPECT_EQ(f.header.version, 1);
  EXPECT_EQ(f.header.x, 100);
  EXPECT_EQ(f.header.y, 200);
  EXPECT_EQ(f.header.width, 640);
  EXPECT_EQ(f.header.height, 480);

  // Five content tags and TAG_END, which the parser keeps as an entry of its own.
  ASSERT_EQ(f.tags.size(), 6u);
  const vcs::Tag& move = f.tags[0];
  EXPECT_EQ(move.type, vcs::TAG_MOUSE_MOVE);
  // Offsets count from the start of the file and point at the tag's type field, not at its
  // payload.
  EXPECT_EQ(move.offset, 20u);
  EXPECT_EQ(move.length, 12);
  EXPECT_EQ(move.cursorId, 1);
  EXPECT_EQ(move.x, 100);
  EXPECT_EQ(move.y, 50);

  const vcs::Tag& up = f.tags[1];
  EXPECT_EQ(up.type, vcs::TAG_MOUSE_UP);
  EXPECT_EQ(up.offset, 40u);
  // FF FF FF FB has to come back signed. A pointer can be left of the origin, so negative
  // coordinates are valid data and not an error.
  EXPECT_EQ(up.x, -5);
  EXPECT_EQ(up.y, 3);

  // Declares 8, carries 16: the next tag starts 24 bytes on.
  const vcs::Tag& text = f.tags[2];
  EXPECT_EQ(text.type, vcs::TAG_TEXT_ENTERED);
  EXPECT_EQ(text.offset, 60u);
  EXPECT_EQ(text.length, 8);
  EXPECT_EQ(text.size, 24u);
  EXPECT_EQ(text.x, 10);
  EXPECT_EQ(text.y, 20);
  EXPECT_EQ(text.width, 35);
  EXPECT_EQ(text.height, 0);

  const vcs::Tag& frame = f.tags[3];
  EXPECT_EQ(frame.type, vcs::TAG_ANI_FRAME);
  EXPECT_EQ(frame.offset, 84u);
  // `size` is what the tag occupies, header included: 8 + 13. `length` is the declared payload
  // alone.
  EXPECT_EQ(frame.size, 21u);
  EXPECT_EQ(frame.x, 40);
  EXPECT_EQ(frame.y, 16);
  EXPECT_EQ(frame.imageId, 3);
  EXPECT_EQ(frame.kind, 3);

  const vcs::Tag& rgb = f.tags[4];
  EXPECT_EQ(rgb.type, vcs::TAG_RGB_IMAGE);
  EXPECT_EQ(rgb.offset, 105u);
  // 12 bytes of id and size plus 3 * 2 * 1 bytes of pixels.
  EXPECT_EQ(rgb.length, 18);
  EXPECT_EQ(rgb.id, 4);
  EXPECT_EQ(rgb.width, 2);
  EXPECT_EQ(rgb.height, 1);
  EXPECT_EQ(rgb.pixels, Hex("FF 00 00 00 00 FF"));

  EXPECT_EQ(f.tags[5].type, vcs::TAG_END);
  EXPECT_EQ(f.tags[5].offset, 131u);
  EXPECT_EQ(f.fileSize, 139u);
}

// Takes the tag types the first example leaves out, and a header whose origin is negative, as for
// a screen to the left of the main one. The cursor and mouse-down fields get distinct values where
// a swapped read order would matter.
TEST(ReaderGolden, OtherTagTypesReadBack) {
  Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  Bytes png = EncodeRgbPng(3, 2, rgb);
  FileBuilder b;
  b.Header(-1920, -8, 1920, 1080)
      .Png(7, png)
      .Screenshot(7)
      .Cursor(2, 5, 9, 2, 1)
      .MouseDown(2, 30, 40, 2, 1 | 2 | 8)
      .Wheel(2)
      .End();
  vcs::CaptureFile f = vcs::Parse(b.bytes);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.header.x, -1920);
  EXPECT_EQ(f.header.y, -8);
  ASSERT_EQ(f.tags.size(), 6u);

  const vcs::Tag& p = f.tags[0];
  EXPECT_EQ(p.type, vcs::TAG_PNG_IMAGE);
  EXPECT_EQ(p.id, 7);
  // 3x2 appears nowhere in the tag's own fields; the parser reads it from the stream's IHDR,
  // together with the bit depth, colour type and interlace checked next.
  EXPECT_EQ(p.width, 3);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.pngBitDepth, 8);
  EXPECT_EQ(p.pngColorType, 2);
  EXPECT_EQ(p.pngInterlace, 0);
  // The stored stream is kept byte for byte beside the decoded pixels; extraction later writes it
  // out unchanged.
  EXPECT_EQ(p.png, png);

  EXPECT_EQ(f.tags[1].backgroundId, 7);

  // Hot spot comes before size in the cursor payload.
  const vcs::Tag& c = f.tags[2];
  EXPECT_EQ(c.id, 2);
  EXPECT_EQ(c.hotspotX, 5);
  EXPECT_EQ(c.hotspotY, 9);
  EXPECT_EQ(c.width, 2);
  EXPECT_EQ(c.height, 1);
  EXPECT_EQ(c.pixels, Hex("FF FE FD FC FB FA F9 F8"));

  const vcs::Tag& d = f.tags[3];
  EXPECT_EQ(d.cursorId, 2);
  EXPECT_EQ(d.x, 30);
  EXPECT_EQ(d.y, 40);
  EXPECT_EQ(d.clickCount, 1);
  EXPECT_EQ(d.button, 2);
  // 1 | 2 | 8 is 11: the modifier bits come through as one raw byte.
  EXPECT_EQ(d.modifiers, 11);

  EXPECT_EQ(f.tags[4].direction, 2);
}

// The description of a press: fixed fields, then four counted strings
// that must end exactly at the declared length.
TEST(ReaderGolden, TargetTagReadsBackAndItsStringsStayInside) {
  capture::test::Target t;
  t.subjectX = 30;
  t.subjectY = 40;
  t.kind = 1;
  t.role = 43;
  t.left = 20;
  t.top = 35;
  t.width = 60;
  t.height = 12;
  t.name = "Save";
  t.className = "Button";
  t.windowTitle = "Invoice editor \xe2\x80\x93 1";
  t.executable = "invoice.exe";
  Bytes tag = capture::test::TargetTag(t);
  FileBuilder b;
  b.Header(0, 0, 640, 480).MouseDown(1, 30, 40).Raw(tag).End();
  vcs::CaptureFile f = vcs::Parse(b.bytes);
  ASSERT_TRUE(f.ok) << f.error;
  const vcs::Tag& d = f.tags[1];
  EXPECT_EQ(d.type, vcs::TAG_TARGET);
  EXPECT_EQ(d.size, tag.size());
  EXPECT_EQ(d.subject, 1);
  EXPECT_EQ(d.subjectX, 30);
  EXPECT_EQ(d.subjectY, 40);
  EXPECT_EQ(d.targetKind, 1);
  EXPECT_EQ(d.role, 43);
  EXPECT_EQ(d.targetX, 20);
  EXPECT_EQ(d.targetY, 35);
  EXPECT_EQ(d.targetWidth, 60);
  EXPECT_EQ(d.targetHeight, 12);
  EXPECT_EQ(d.name, "Save");
  EXPECT_EQ(d.className, "Button");
  EXPECT_EQ(d.windowTitle, t.windowTitle);
  EXPECT_EQ(d.executable, "invoice.exe");
  // The last string's count one past the length; then the length one past
  // the strings.
  Bytes over = tag;
  over[over.size() - t.executable.size() - 1]++;
  Bytes longer = tag;
  longer[7]++;
  longer.push_back(0);
  for (const Bytes& bad : {over, longer}) {
    FileBuilder c;
    c.Header(0, 0, 640, 480).MouseDown(1, 30, 40).Raw(bad).End();
    vcs::CaptureFile g = vcs::Parse(c.bytes);
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.problem, vcs::Problem::BadLength) << g.error;
    EXPECT_EQ(g.tags.size(), 1u);
  }
}

// Switching pixels off drops the RGB pixels and the stored PNG stream but must leave the sizes,
// for the PNG too, whose 1x1 is known only from its IHDR. Index 2 is the PNG, since the screenshot
// sits between the images.
TEST(ReaderGolden, WithoutPixelsKeepsSizesOnly) {
  FileBuilder b;
  b.Header(0, 0, 4, 4).Rgb(1, 4, 4).Screenshot(1).Png(2, EncodeRgbPng(1, 1, {9, 9, 9})).End();
  vcs::ReadOptions options;
  options.pixels = false;
  vcs::CaptureFile f = vcs::Parse(b.bytes, options);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.tags[0].width, 4);
  EXPECT_TRUE(f.tags[0].pixels.empty());
  EXPECT_EQ(f.tags[2].width, 1);
  EXPECT_TRUE(f.tags[2].png.empty());
}

// Pins the exact text. The text tag prints its declared length 8, not the 16 bytes it carries, and
// frame kind 3 is followed by its name. The image line stops at the size.
TEST(ReaderGolden, DescribeNamesFieldsNotPixels) {
  FileBuilder b;
  b.Header(0, 0, 640, 480).Rgb(4, 2, 1).Frame(40, 16, 4, 3).Text(10, 20, 35, 0).End();
  vcs::CaptureFile f = vcs::Parse(b.bytes);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(vcs::DescribeHeader(f.header), "VCS version 1 x=0 y=0 width=640 height=480");
  EXPECT_EQ(vcs::Describe(f.tags[0]), "TAG_RGB_IMAGE length=18 id=4 2x1");
  EXPECT_EQ(vcs::Describe(f.tags[1]),
            "TAG_ANI_FRAME length=13 x=40 y=16 imageId=4 kind=3 FRAME_MOUSE_OVER");
  EXPECT_EQ(vcs::Describe(f.tags[2]), "TAG_TEXT_ENTERED length=8 x=10 y=20 width=35 height=0");
  EXPECT_EQ(vcs::Describe(f.tags[3]), "TAG_END length=0");
}

// ---------------------------------------------------------------------------
// A file cut at every byte position: the right problem at the right offset,
// the whole tags before it kept, and no read beyond the bytes given.

TEST(ReaderTruncation, EveryCutIsReportedAtItsTag) {
  // Builds one file with several kinds of tag, remembers where each starts, then parses every
  // shorter prefix of it and works out from those starts what the parser must say.
  FileBuilder b;
  b.Header(100, 200, 640, 480);
  std::vector<size_t> starts;  // tag boundaries
  auto mark = [&] { starts.push_back(b.Size()); };
  // The comma operator finishes its left side first, so each start is recorded before the tag is
  // appended. Swapping the two would record the ends instead.
  mark(), b.Cursor(1, 0, 0, 2, 2);
  mark(), b.MouseDown(1, 3, 4);
  mark(), b.Rgb(1, 3, 2);
  mark(), b.Screenshot(1);
  mark(), b.Text(1, 2, 3, 4);
  mark(), b.Frame(0, 0, 1, 5);
  mark(), b.End();
  // One entry past the last tag, equal to the file size. The search below reads starts[whole + 1],
  // and as `cut` stays below the file size, this entry ends the search before it can run off the
  // vector.
  starts.push_back(b.Size());
  // The uncut file must parse, or the failures expected below could come from a bad fixture and
  // prove nothing about cutting.
  ASSERT_TRUE(vcs::Parse(b.bytes).ok);

  for (size_t cut = 0; cut < b.Size(); cut++) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // An exact-size copy, so that a read past the end is a real overrun.
    Bytes part(b.bytes.begin(), b.bytes.begin() + cut);
    vcs::CaptureFile f = vcs::Parse(part.data(), part.size());
    EXPECT_FALSE(f.ok);
    EXPECT_FALSE(f.error.empty());
    // Inside the header there is no tag to blame, so the error offset is the end of the file
    // itself. From 20 bytes on it is the start of the tag that is missing or incomplete.
    if (cut < vcs::HEADER_SIZE) {
      EXPECT_EQ(f.problem, vcs::Problem::ShortHeader);
      EXPECT_EQ(f.errorOffset, cut);
      EXPECT_TRUE(f.tags.empty());
      continue;
    }
    // Counts the tags that lie wholly before the cut. The starts begin 20, 64, 87: a cut at 70
    // gives one whole tag and a ShortTag error at 64, while a cut at exactly 64 gives one whole
    // tag and MissingEnd at 64.
    size_t whole = 0;
    while (starts[whole + 1] <= cut) whole++;
    EXPECT_EQ(f.tags.size(), whole);
    EXPECT_EQ(f.errorOffset, starts[whole]);
    // A cut on a boundary leaves nothing half read, so the only complaint is the missing TAG_END.
    // One byte further and a tag has begun. For the text tag this holds past its declared length
    // as well, up to the 16 bytes it carries.
    EXPECT_EQ(f.problem, cut == starts[whole] ? vcs::Problem::MissingEnd : vcs::Problem::ShortTag);
  }
}

struct CutCase {
  const char* name;
  size_t keep;  // bytes of the fixture kept
  const char* error;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter. Without it
// the struct would be printed as raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class ReaderCutMessage : public testing::TestWithParam<CutCase> {
protected:
  // Header, a 2-pixel RGB image at 20, the text example at 46, end at 70.
  static Bytes Fixture() {
    // The whole file is 78 bytes: 20, then 26 for the image, 24 for the text and 8 for the end
    // tag. The `keep` values below are picked against these boundaries.
    FileBuilder b;
    b.Header(0, 0, 640, 480).Rgb(1, 2, 1).Text(10, 20, 35, 0).End();
    return b.bytes;
  }
};

TEST_P(ReaderCutMessage, SaysWhereAndWhat) {
  Bytes bytes = Fixture();
  // `keep` has to stay below the 78 bytes of the fixture; a larger value would make resize pad the
  // file with zeros instead of cutting it.
  bytes.resize(GetParam().keep);
  vcs::CaptureFile f = vcs::Parse(bytes);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, GetParam().error);
}

// The counts follow from payload starts at 28 and 54. Keeping 45 bytes leaves 45 - 28 = 17 of the
// image's 18, keeping 30 leaves 2, and keeping 62 leaves 62 - 54 = 8 of the text's 16. Keeping 70
// removes exactly the end tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderCutMessage,
    testing::Values(
        CutCase{"InHeader", 7, "file ends at offset 7 inside the 20-byte header"},
        CutCase{"InTagHeader", 23, "offset 20: tag header needs 8 bytes, 3 present"},
        CutCase{"InImagePixels", 45,
                "offset 20: tag TAG_RGB_IMAGE declares 18 payload bytes, 17 present"},
        CutCase{"InImageFields", 30,
                "offset 20: tag TAG_RGB_IMAGE declares 18 payload bytes, 2 present"},
        // Whole by its declared length, short of what it carries.
        CutCase{
            "TextAtDeclaredLength", 62,
            "offset 46: tag TAG_TEXT_ENTERED carries 16 payload bytes (length says 8), 8 present"},
        CutCase{"NoEnd", 70, "file ends at offset 70 without TAG_END"}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Malformed framing: one clear error, the tags before it kept.

struct MalformedCase {
  const char* name;
  Bytes bytes;
  vcs::Problem problem;
  // Tags the parser must still return. TAG_END counts: in BytesAfterEnd it is read before the
  // surplus bytes are noticed, so that case expects 1.
  size_t tagsBefore;
  const char* error;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class ReaderMalformed : public testing::TestWithParam<MalformedCase> {};

// Checks the kind of problem, the number of tags kept and the exact message, so a change to the
// wording of an error has to be made in the cases as well.
TEST_P(ReaderMalformed, ReportsAndKeepsEarlierTags) {
  const MalformedCase& c = GetParam();
  vcs::CaptureFile f = vcs::Parse(c.bytes);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.problem, c.problem);
  EXPECT_EQ(f.tags.size(), c.tagsBefore);
  EXPECT_EQ(f.error, c.error);
}

// Appends whatever the callback builds after a valid 20-byte header, so the first tag of each such
// case is at offset 20. It adds no end tag; the callback does that where the case wants one.
Bytes WithHeader(const std::function<void(FileBuilder&)>& tags) {
  FileBuilder b;
  b.Header(0, 0, 640, 480);
  tags(b);
  return b.bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderMalformed,
    testing::Values(
        MalformedCase{"BadMagic", Hex("56 43 54 01 00 00 00 00"), vcs::Problem::BadMagic, 0,
                      "offset 0: magic is 56 43 54, expected 56 43 53 (\"VCS\")"},
        MalformedCase{"BadVersion",
                      Hex("56 43 53 02 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01"),
                      vcs::Problem::BadVersion, 0, "offset 3: version is 2, expected 1"},
        MalformedCase{"UnknownType", WithHeader([](FileBuilder& b) {
                        b.Wheel(1).Tag(12, 12).Int(0).Int(0).Int(0).End();
                      }),
                      vcs::Problem::UnknownType, 1, "offset 32: unknown tag type 12 (length 12)"},
        MalformedCase{"NegativeType", WithHeader([](FileBuilder& b) { b.Tag(-1, 0).End(); }),
                      vcs::Problem::UnknownType, 0, "offset 20: unknown tag type -1 (length 0)"},
        MalformedCase{"MissingEnd",
                      WithHeader([](FileBuilder& b) { b.Mouse(vcs::TAG_MOUSE_MOVE, 1, 2, 3); }),
                      vcs::Problem::MissingEnd, 1, "file ends at offset 40 without TAG_END"},
        MalformedCase{"BytesAfterEnd", WithHeader([](FileBuilder& b) {
                        b.End().Raw({1, 2, 3});
                      }),
                      vcs::Problem::TrailingBytes, 1, "offset 28: 3 bytes after TAG_END"},
        MalformedCase{"FixedLengthWrong", WithHeader([](FileBuilder& b) {
                        b.Tag(vcs::TAG_MOUSE_UP, 13).Int(1).Int(2).Int(3).Byte(0).End();
                      }),
                      vcs::Problem::BadLength, 0,
                      "offset 20: tag TAG_MOUSE_UP declares length 13, its layout has 12"},
        MalformedCase{"NegativeLength",
                      WithHeader([](FileBuilder& b) { b.Tag(vcs::TAG_RGB_IMAGE, -6).End(); }),
                      vcs::Problem::BadLength, 0,
                      "offset 20: tag TAG_RGB_IMAGE declares negative length -6"},
        MalformedCase{
            "PngTooShort", WithHeader([](FileBuilder& b) {
              b.Tag(vcs::TAG_PNG_IMAGE, 3).Raw({0, 0, 0}).End();
            }),
            vcs::Problem::BadLength, 0,
            "offset 20: tag TAG_PNG_IMAGE declares length 3, its layout needs at least 4"},
        MalformedCase{"RgbSizeDisagrees", WithHeader([](FileBuilder& b) {
                        b.Tag(vcs::TAG_RGB_IMAGE, 20).Int(1).Int(2).Int(1).Raw(Bytes(8)).End();
                      }),
                      vcs::Problem::BadLength, 0,
                      "offset 20: tag TAG_RGB_IMAGE of 2x1 pixels needs length 18, declares 20"},
        // 0x10000 squared times 3 wraps in 32 bits; it must not look small.
        MalformedCase{"RgbSizeHuge", WithHeader([](FileBuilder& b) {
                        b.Tag(vcs::TAG_RGB_IMAGE, 12).Int(1).Int(0x10000).Int(0x10000).End();
                      }),
                      vcs::Problem::BadLength, 0,
                      "offset 20: tag TAG_RGB_IMAGE of 65536x65536 pixels needs length "
                      "12884901900, declares 12"},
        MalformedCase{
            "CursorSizeLargest", WithHeader([](FileBuilder& b) {
              b.Tag(vcs::TAG_CURSOR, 20).Int(1).Int(0).Int(0).Int(INT32_MAX).Int(INT32_MAX).End();
            }),
            vcs::Problem::BadLength, 0,
            "offset 20: tag TAG_CURSOR of 2147483647x2147483647 pixels needs length "
            "18446744056529682456, declares 20"},
        MalformedCase{"CursorNegativeSize", WithHeader([](FileBuilder& b) {
                        b.Tag(vcs::TAG_CURSOR, 20).Int(1).Int(0).Int(0).Int(-1).Int(0).End();
                      }),
                      vcs::Problem::BadLength, 0,
                      "offset 20: tag TAG_CURSOR has a negative size of -1x0 pixels"}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(ReaderFile, ReadsFromPathAndReportsMissingFile) {
  // The process id keeps test processes that run at the same time from sharing a file.
  std::string path = testing::TempDir() + "reader_test_" + std::to_string(getpid()) + ".vcs";
  FileBuilder b;
  b.Header(1, 2, 3, 4).Wheel(1).End();
  {
    // The inner scope closes the stream, which writes out its buffer before ReadFile opens the
    // same path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.bytes.data()), b.bytes.size());
  }
  vcs::CaptureFile f = vcs::ReadFile(path);
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.tags.size(), 2u);
  // The removal is also the set-up for the second half: the same path now names no file. The error
  // expected there ends in the system's own text for that condition.
  std::remove(path.c_str());

  vcs::CaptureFile missing = vcs::ReadFile(path);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.problem, vcs::Problem::Io);
  EXPECT_EQ(missing.error, "cannot open " + path + ": No such file or directory");
}

// ---------------------------------------------------------------------------
// Verify: the ordering rules between tags.

// A session as the writers produce it: screenshot, cursor and click, a
// frame that differs, one that does not, wheel, text, screenshot.
FileBuilder SoundSession() {
  // Sits on the edges of several rules: the 2x2 image at (6,4) just touches the right and bottom
  // of 8x6, the mouse-up lies outside the rectangle, and cursor 1 is used again after cursor 2 is
  // defined. Other tests rely on its 16 tags, on images up to 3 and cursors up to 2, and on its
  // last 8 bytes being the end tag.
  FileBuilder b;
  b.Header(0, 0, 8, 6)
      .Rgb(1, 8, 6)
      .Screenshot(1)
      .Cursor(1, 0, 0, 2, 2)
      .MouseDown(1, 3, 3)
      .Rgb(2, 2, 2)
      .Frame(6, 4, 2, 3)
      .Frame(6, 4, 2, 2)
      .Mouse(vcs::TAG_MOUSE_UP, 1, -5, 9)
      .Cursor(2, 1, 1, 1, 1)
      .Mouse(vcs::TAG_MOUSE_MOVE, 2, 1, 1)
      .Mouse(vcs::TAG_MOUSE_MOVE, 1, 2, 1)
      .Wheel(1)
      .Text(1, 1, 4, 0)
      .Rgb(3, 8, 6)
      .Screenshot(3)
      .End();
  return b;
}

TEST(Verify, SoundSessionHasNoFindings) {
  vcs::Report r = vcs::Verify(vcs::Parse(SoundSession().bytes));
  // Each finding is reported with its text before the final check, so a failure shows which rule
  // fired.
  for (const vcs::Finding& e : r.errors) ADD_FAILURE() << e.text;
  for (const vcs::Finding& n : r.notes) ADD_FAILURE() << n.text;
  EXPECT_TRUE(r.ok());
}

// A null `error` or `note` is itself an expectation: there must be none of that sort. A given text
// only has to be among the findings, so a case may cause further ones of the same sort.
struct VerifyCase {
  const char* name;
  std::function<void(FileBuilder&)> tags;  // after a header of 8x6
  const char* error;                       // expected among the errors, or null
  const char* note;                        // expected among the notes, or null
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class VerifyRules : public testing::TestWithParam<VerifyCase> {};

// Compares whole texts, the leading offset included, so a finding of the right kind at the wrong
// tag does not count.
bool Has(const std::vector<vcs::Finding>& list, const std::string& text) {
  for (const vcs::Finding& f : list)
    if (f.text == text) return true;
  return false;
}

// Joins the findings for failure messages, one to a line, so that a missed match shows what was
// found instead.
std::string All(const std::vector<vcs::Finding>& list) {
  std::string s;
  for (const vcs::Finding& f : list) s += "\n  " + f.text;
  return s;
}

TEST_P(VerifyRules, Finds) {
  const VerifyCase& c = GetParam();
  FileBuilder b;
  b.Header(0, 0, 8, 6);
  c.tags(b);
  // Verify receives the parse result as it is, without a check that parsing succeeded. One case
  // below is cut short and expects the parser's own message among the errors.
  vcs::Report r = vcs::Verify(vcs::Parse(b.bytes));
  if (c.error) {
    EXPECT_TRUE(Has(r.errors, c.error)) << "errors:" << All(r.errors);
  } else {
    EXPECT_TRUE(r.ok()) << "errors:" << All(r.errors);
  }
  if (c.note) {
    EXPECT_TRUE(Has(r.notes, c.note)) << "notes:" << All(r.notes);
  } else {
    EXPECT_TRUE(r.notes.empty()) << "notes:" << All(r.notes);
  }
}

// The offsets follow from the tag sizes: an 8x6 image takes 164 bytes, a 2x2 image 32, a
// screenshot or wheel tag 12, a 1x1 cursor 32, a frame 21. After an 8x6 image and its screenshot,
// the next tag is thus at 20 + 164 + 12 = 196, and a second such image puts its screenshot at 360.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyRules,
    testing::Values(
        VerifyCase{
            "ScreenshotNamesOtherImage",
            [](FileBuilder& b) { b.Rgb(1, 8, 6).Screenshot(1).Rgb(2, 8, 6).Screenshot(1).End(); },
            "offset 360: TAG_SCREENSHOT names image 1, the image in front of it is 2", nullptr},
        VerifyCase{
            "ScreenshotWithoutImage",
            [](FileBuilder& b) { b.Rgb(1, 8, 6).Screenshot(1).Wheel(1).Screenshot(1).End(); },
            "offset 208: TAG_SCREENSHOT names image 1, the tag in front of it is TAG_MOUSE_WHEEL",
            nullptr},
        VerifyCase{"ScreenshotFirst", [](FileBuilder& b) { b.Screenshot(1).End(); },
                   "offset 20: TAG_SCREENSHOT names image 1, the tag in front of it is the header",
                   nullptr},
        VerifyCase{"BackgroundNotWholeRectangle",
                   [](FileBuilder& b) { b.Rgb(1, 8, 5).Screenshot(1).End(); },
                   "offset 160: background image 1 is 8x5, the capture rectangle 8x6", nullptr},
        VerifyCase{"ImageNotNamedByNextTag", [](FileBuilder& b) { b.Rgb(1, 2, 2).Wheel(1).End(); },
                   "offset 20: image 1 is not followed by the TAG_SCREENSHOT or TAG_ANI_FRAME that "
                   "names it",
                   nullptr},
        VerifyCase{
            "ImageIdGapIsANote",
            [](FileBuilder& b) { b.Rgb(1, 8, 6).Screenshot(1).Rgb(3, 8, 6).Screenshot(3).End(); },
            nullptr, "offset 196: image id 3 follows 1: id 2 is missing"},
        VerifyCase{"FirstImageIdsMissing",
                   [](FileBuilder& b) { b.Rgb(4, 8, 6).Screenshot(4).End(); }, nullptr,
                   "offset 20: image id 4 follows 0: ids 1 to 3 are missing"},
        VerifyCase{
            "ImageIdReused",
            [](FileBuilder& b) { b.Rgb(1, 8, 6).Screenshot(1).Rgb(1, 8, 6).Screenshot(1).End(); },
            "offset 196: image id 1 does not follow 1", nullptr},
        // A frame image that could not be encoded takes its id and writes
        // nothing; the next unchanged frame names that id.
        VerifyCase{
            "UnchangedFrameNamesImageWhoseWriteFailed",
            [](FileBuilder& b) { b.Rgb(1, 8, 6).Screenshot(1).Frame(3, 2, 2, 0).End(); }, nullptr,
            "offset 196: TAG_ANI_FRAME names image 2, which is not in the file: a write that "
            "failed took its id"},
        VerifyCase{
            "UnchangedFrameNamesOlderImage",
            [](FileBuilder& b) {
              // Id 2 is missing here too, but image 3 has been seen since, so naming 2 is an error
              // and not the note of the case above, where the missing id is newer than the latest
              // image. The gap between 1 and 3 gives its own note. The last frame is at 196 + 23 +
              // 21 = 240.
              b.Rgb(1, 8, 6).Screenshot(1).Rgb(3, 1, 1).Frame(0, 0, 3, 0).Frame(0, 0, 2, 0).End();
            },
            "offset 240: unchanged TAG_ANI_FRAME names image 2, older than the latest image 3",
            "offset 196: image id 3 follows 1: id 2 is missing"},
        VerifyCase{
            "UnchangedFrameNamesScreenshotAfterFrame",
            [](FileBuilder& b) {
              // The first frame makes image 2 the latest, so the unchanged frame may no longer
              // name the screenshot's image 1, even though that image is in the file and (0,0) was
              // its corner.
              b.Rgb(1, 8, 6).Screenshot(1).Rgb(2, 2, 2).Frame(6, 4, 2, 3).Frame(0, 0, 1, 2).End();
            },
            "offset 249: unchanged TAG_ANI_FRAME names image 1, older than the latest image 2",
            nullptr},
        VerifyCase{
            "UnchangedFrameOffTheFramesCorner",
            [](FileBuilder& b) {
              // The right image at the wrong place: an unchanged frame has to repeat the corner of
              // the frame that brought the image, here (6,4).
              b.Rgb(1, 8, 6).Screenshot(1).Rgb(2, 2, 2).Frame(6, 4, 2, 3).Frame(0, 0, 2, 2).End();
            },
            "offset 249: unchanged TAG_ANI_FRAME names image 2 at (0,0); the rectangle kept "
            "for it starts at (6,4)",
            nullptr},
        VerifyCase{"UnchangedFrameOffTheScreenshotsCorner",
                   [](FileBuilder& b) { b.Rgb(1, 8, 6).Screenshot(1).Frame(1, 0, 1, 0).End(); },
                   "offset 196: unchanged TAG_ANI_FRAME names image 1 at (1,0); the rectangle kept "
                   "for it starts at (0,0)",
                   nullptr},
        // A screenshot after a frame keeps the whole rectangle again.
        VerifyCase{"UnchangedFrameAfterFrameThenScreenshot",
                   [](FileBuilder& b) {
                     // Had the corner stayed at (6,4) from the frame of image 2, the last frame at
                     // (0,0) would be an error. Both expectations are null, so a single finding
                     // fails the case.
                     b.Rgb(1, 8, 6)
                         .Screenshot(1)
                         .Rgb(2, 2, 2)
                         .Frame(6, 4, 2, 3)
                         .Rgb(3, 8, 6)
                         .Screenshot(3)
                         .Frame(0, 0, 3, 0)
                         .End();
                   },
                   nullptr, nullptr},
        // The first frame meets a black screen: nothing differs from the
        // all-zero background, and no image has been taken.
        VerifyCase{"UnchangedFrameBeforeAnyImage",
                   [](FileBuilder& b) { b.Frame(0, 0, 0, 5).Rgb(1, 8, 6).Screenshot(1).End(); },
                   nullptr, nullptr},
        VerifyCase{"UnchangedFrameBeforeAnyImageOffZero",
                   [](FileBuilder& b) { b.Frame(0, 3, 0, 5).End(); },
                   "offset 20: unchanged TAG_ANI_FRAME before any image is at (0,3); the rectangle "
                   "kept then is all zero",
                   nullptr},
        VerifyCase{"FrameNamesNegativeImage", [](FileBuilder& b) { b.Frame(0, 0, -1, 5).End(); },
                   "offset 20: TAG_ANI_FRAME names image -1, which no tag before it defines",
                   nullptr},
        VerifyCase{
            "FrameLeavesRectangle", [](FileBuilder& b) { b.Rgb(1, 2, 2).Frame(7, 0, 1, 4).End(); },
            "offset 52: frame image 1 of 2x2 at (7,0) leaves the 8x6 capture rectangle", nullptr},
        VerifyCase{"FrameKindUnknown",
                   [](FileBuilder& b) { b.Rgb(1, 2, 2).Frame(0, 0, 1, 7).End(); },
                   "offset 52: unknown frame kind 7", nullptr},
        VerifyCase{"CursorNotFollowedByItsMouseTag",
                   [](FileBuilder& b) { b.Cursor(1, 0, 0, 1, 1).Wheel(1).End(); },
                   "offset 20: TAG_CURSOR 1 is not followed by a mouse tag naming it", nullptr},
        VerifyCase{"CursorFollowedByOtherCursorsTag",
                   [](FileBuilder& b) {
                     // The mouse-up names cursor 1, which is defined, so the only rule broken is
                     // that cursor 2 must be followed directly by a mouse tag naming it. Cursor 2
                     // starts at 20 + 32 + 23 = 75.
                     b.Cursor(1, 0, 0, 1, 1)
                         .MouseDown(1, 0, 0)
                         .Cursor(2, 0, 0, 1, 1)
                         .Mouse(vcs::TAG_MOUSE_UP, 1, 0, 0)
                         .End();
                   },
                   "offset 75: TAG_CURSOR 2 is not followed by a mouse tag naming it", nullptr},
        VerifyCase{
            "MouseNamesUndefinedCursor",
            [](FileBuilder& b) { b.Mouse(vcs::TAG_MOUSE_MOVE, 1, 0, 0).End(); },
            "offset 20: TAG_MOUSE_MOVE names cursor 1, which no TAG_CURSOR before it defines",
            nullptr},
        VerifyCase{"CursorIdGapIsANote",
                   [](FileBuilder& b) {
                     // Ids count up from 1, so a first cursor with id 2 leaves a gap. The mouse
                     // tag names cursor 2 directly after it, which keeps the case free of errors.
                     b.Cursor(2, 0, 0, 1, 1).Mouse(vcs::TAG_MOUSE_MOVE, 2, 0, 0).End();
                   },
                   nullptr, "offset 20: cursor id 2 follows 0: id 1 is missing"},
        VerifyCase{
            "MouseDownFields",
            [](FileBuilder& b) { b.Cursor(1, 0, 0, 1, 1).MouseDown(1, 0, 0, 3, 16, 2).End(); },
            "offset 52: button 3 is none of 0, 1, 2", nullptr},
        VerifyCase{"WheelDirection", [](FileBuilder& b) { b.Wheel(0).End(); },
                   "offset 20: TAG_MOUSE_WHEEL direction 0 is neither 1 nor 2", nullptr},
        VerifyCase{"TextLengthOtherThanEight", [](FileBuilder& b) { b.Text(0, 0, 1, 1, 16).End(); },
                   nullptr, "offset 20: TAG_TEXT_ENTERED declares length 16; its writer puts 8"},
        // Cut short after the cursor: the lost mouse tag is the read error's
        // business, not a broken rule.
        VerifyCase{
            "CutAfterCursor",
            [](FileBuilder& b) { b.Cursor(1, 0, 0, 1, 1).Tag(vcs::TAG_MOUSE_DOWN, 15).Int(1); },
            "offset 52: tag TAG_MOUSE_DOWN declares 15 payload bytes, 4 present", nullptr}),
    [](const testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

TEST(Verify, ReadErrorComesFirst) {
  FileBuilder b = SoundSession();
  // The last 8 bytes are the end tag, so the tags that remain are whole and in order.
  b.bytes.resize(b.bytes.size() - 8);
  vcs::Report r = vcs::Verify(vcs::Parse(b.bytes));
  // Exactly one error: the read error must not bring further ones with it from a session that is
  // otherwise sound.
  ASSERT_EQ(r.errors.size(), 1u) << All(r.errors);
  EXPECT_EQ(r.errors[0].text,
            "file ends at offset " + std::to_string(b.bytes.size()) + " without TAG_END");
}

TEST(Verify, PngWithoutIhdr) {
  FileBuilder b;
  // Forty zero bytes are enough for the tag's framing, which asks only for a 4-byte id and the
  // declared length. The parser therefore succeeds, and the bad stream is left for Verify to
  // report.
  b.Header(0, 0, 8, 6).Png(1, Bytes(40, 0)).Screenshot(1).End();
  vcs::CaptureFile f = vcs::Parse(b.bytes);
  ASSERT_TRUE(f.ok) << f.error;
  // With no IHDR to read, the size is unknown and shows as -1, not as 0.
  EXPECT_EQ(f.tags[0].width, -1);
  vcs::Report r = vcs::Verify(f);
  // Looked up in the list and not counted, so other errors from the same file do not disturb the
  // test.
  EXPECT_TRUE(Has(r.errors, "offset 20: PNG image 1: no PNG signature")) << All(r.errors);
}

// ---------------------------------------------------------------------------
// PNG streams: checked whole, decoded to exactly width x height RGB pixels.

// Chunks with their CRCs, as an encoder lays them out.
class PngBuilder {
public:
  // The fixed 8-byte PNG signature. The first chunk therefore starts at byte 8, and after a
  // 25-byte IHDR chunk the next one starts at byte 33, the offset several expected messages name.
  PngBuilder() { bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }
  // Length, type, body, CRC. Neither the order nor the kind of chunk is checked, so a test can
  // build a wrong sequence whose checksums are right. `type` must point to at least four
  // characters.
  PngBuilder& Chunk(const char* type, const Bytes& body) {
    Put32(uint32_t(body.size()));
    // Taken after the length is written, because a PNG checksum covers the type and the body but
    // not the length field.
    size_t start = bytes.size();
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), body.begin(), body.end());
    Put32(uint32_t(crc32(0, bytes.data() + start, uInt(bytes.size() - start))));
    return *this;
  }
  PngBuilder& Ihdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t colour = 2,
                   uint8_t interlace = 0) {
    Bytes body;
    Append32(body, w);
    Append32(body, h);
    // The two zeros are the compression and filter methods, the only values PNG defines. With
    // width and height the body has the 13 bytes IHDR requires.
    body.insert(body.end(), {depth, colour, 0, 0, interlace});
    return Chunk("IHDR", body);
  }
  // `raw` must already contain the filter byte in front of each row. Tests that need split or
  // damaged compressed data call Chunk with "IDAT" themselves.
  PngBuilder& Idat(const Bytes& raw) { return Chunk("IDAT", Deflate(raw)); }
  PngBuilder& Iend() { return Chunk("IEND", {}); }

  static Bytes Deflate(const Bytes& raw) {
    // An upper bound for the buffer. compress2 replaces it with the real size, and the resize
    // afterwards drops the rest, which would otherwise follow the end of the zlib stream as
    // surplus bytes.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
  }

  Bytes bytes;

private:
  // PNG stores its numbers most significant byte first.
  static void Append32(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }
  void Put32(uint32_t v) { Append32(bytes, v); }
};

// 2x2 pixels: (10,20,30) (40,50,60) above (70,80,90) (100,110,120).
const Bytes SQUARE = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
// The same pixels as a decoder meets them after inflating: filter type 0 before each row, so 2 *
// (1 + 6) = 14 bytes, the count that appears in the messages for missing and surplus rows. Index 7
// is the filter byte of the second row.
const Bytes SQUARE_ROWS = {0, 10, 20, 30, 40, 50, 60, 0, 70, 80, 90, 100, 110, 120};

// The undamaged stream that several damage cases start from by byte position. The signature and
// IHDR end at byte 33, the IDAT data begins at 33 + 8 = 41, and the last 12 bytes are IEND.
Bytes SquarePng() { return PngBuilder().Ihdr(2, 2).Idat(SQUARE_ROWS).Iend().bytes; }

struct FilterCase {
  const char* name;
  Bytes rows;  // the filter byte and filtered bytes of each row
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class PngFilters : public testing::TestWithParam<FilterCase> {};

// Each filter stores differences that must undo to the same pixels. For the second pixel's red,
// 100, in the second row, left is 70, above 40 and above-left 10: Sub stores 100 - 70 = 30, Up 100
// - 40 = 60, Average 100 - 55 = 45. Paeth estimates 70 + 40 - 10 = 100, finds left nearest and
// stores 30.
TEST_P(PngFilters, UnfilterToTheSamePixels) {
  Bytes png = PngBuilder().Ihdr(2, 2).Idat(GetParam().rows).Iend().bytes;
  vcs::PngInfo info;
  Bytes rgb;
  std::string error;
  ASSERT_TRUE(vcs::DecodePng(png.data(), png.size(), &info, &rgb, &error)) << error;
  EXPECT_EQ(info.width, 2);
  EXPECT_EQ(info.height, 2);
  EXPECT_EQ(rgb, SQUARE);
}

// The second row worked out by hand for each filter against the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngFilters,
    testing::Values(FilterCase{"None", SQUARE_ROWS},
                    FilterCase{"Sub", {1, 10, 20, 30, 30, 30, 30, 1, 70, 80, 90, 30, 30, 30}},
                    FilterCase{"Up", {2, 10, 20, 30, 40, 50, 60, 2, 60, 60, 60, 60, 60, 60}},
                    FilterCase{"Average", {3, 10, 20, 30, 35, 40, 45, 3, 65, 70, 75, 45, 45, 45}},
                    FilterCase{"Paeth", {4, 10, 20, 30, 30, 30, 30, 4, 60, 60, 60, 30, 30, 30}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// The chunks together form one zlib stream. A decoder that started afresh at each chunk, or took
// the empty one for the end of the data, would fail here.
TEST(Png, IdatSplitAcrossChunksIncludingAnEmptyOne) {
  Bytes z = PngBuilder::Deflate(SQUARE_ROWS);
  // Cuts the stream after five bytes, past its 2-byte zlib header, so neither part inflates by
  // itself.
  Bytes first(z.begin(), z.begin() + 5), rest(z.begin() + 5, z.end());
  Bytes png = PngBuilder()
                  .Ihdr(2, 2)
                  .Chunk("IDAT", first)
                  .Chunk("IDAT", {})
                  .Chunk("IDAT", rest)
                  .Iend()
                  .bytes;
  vcs::PngInfo info;
  Bytes rgb;
  std::string error;
  ASSERT_TRUE(vcs::DecodePng(png.data(), png.size(), &info, &rgb, &error)) << error;
  EXPECT_EQ(rgb, SQUARE);
}

TEST(Png, LibpngStreamWithEveryFilterDecodesExactly) {
  const int w = 37, h = 23;
  Bytes rgb(w * h * 3);
  // A pattern that varies between channels, pixels and rows, so a swapped channel or a shifted row
  // shows up as a difference.
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t((i * 131) ^ (i / 7));
  Bytes png = EncodeRgbPng(w, h, rgb);
  vcs::PngInfo info;
  Bytes decoded;
  std::string error;
  ASSERT_TRUE(vcs::DecodePng(png.data(), png.size(), &info, &decoded, &error)) << error;
  EXPECT_EQ(decoded, rgb);
  // Checking without keeping the pixels gives the same verdict.
  EXPECT_TRUE(vcs::DecodePng(png.data(), png.size(), &info, nullptr, &error)) << error;
}

struct BadPngCase {
  const char* name;
  // A function and not a byte vector, so the stream is built inside the running test and a failure
  // in Deflate is counted against that test.
  std::function<Bytes()> png;
  // Only the beginning of the message; the test looks for it at position 0.
  const char* error;
};

void PrintTo(const BadPngCase& c, std::ostream* os) { *os << c.name; }

class PngDamage : public testing::TestWithParam<BadPngCase> {};

TEST_P(PngDamage, IsReportedWithoutPixels) {
  Bytes png = GetParam().png();
  vcs::PngInfo info;
  // Starts non-empty, so the last check proves that a failed decode clears the output and does not
  // just leave it alone.
  Bytes rgb = {1};
  std::string error;
  EXPECT_FALSE(vcs::DecodePng(png.data(), png.size(), &info, &rgb, &error));
  // Where a CRC or a count follows, the start of the line is the fixture's.
  EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
  EXPECT_TRUE(rgb.empty());
}

// Works on its own copy and changes a single bit, so the original stays intact. at() throws if the
// position lies outside the stream.
Bytes Flip(Bytes b, size_t at) {
  b.at(at) ^= 0x01;
  return b;
}

// Chunk computes a matching CRC for whatever it is given, so apart from the cases that flip or cut
// finished bytes, the streams have right checksums and fail for the reason named.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngDamage,
    testing::Values(
        BadPngCase{"Signature", [] { return Flip(SquarePng(), 1); }, "no PNG signature"},
        // Byte 41 is inside the IDAT data, whose chunk starts at byte 33.
        BadPngCase{"IdatCrc", [] { return Flip(SquarePng(), 41); }, "byte 33: chunk IDAT has CRC"},
        BadPngCase{"ChunkPastEnd",
                   [] {
                     Bytes b = SquarePng();
                     // Removes the 12 bytes of IEND and the last two of the IDAT chunk's CRC, so
                     // that chunk now claims more bytes than remain.
                     b.resize(b.size() - 14);
                     return b;
                   },
                   "byte 33: chunk IDAT of"},
        BadPngCase{"NoIend", [] { return PngBuilder().Ihdr(2, 2).Idat(SQUARE_ROWS).bytes; },
                   "stream ends without IEND"},
        BadPngCase{"BytesAfterIend",
                   [] {
                     Bytes b = SquarePng();
                     b.push_back(0);
                     return b;
                   },
                   "1 bytes after IEND"},
        BadPngCase{"IdatFirst", [] { return PngBuilder().Idat(SQUARE_ROWS).Iend().bytes; },
                   "first chunk is IDAT, not IHDR"},
        BadPngCase{"OtherChunk",
                   [] {
                     // The extra chunk is well formed and common in PNG files. It is refused for
                     // its type alone, because the stream may hold nothing but the three kinds
                     // named in the message.
                     return PngBuilder()
                         .Ihdr(2, 2)
                         .Chunk("tEXt", {'a', 0, 'b'})
                         .Idat(SQUARE_ROWS)
                         .Iend()
                         .bytes;
                   },
                   "byte 33: chunk tEXt; only IHDR, IDAT and IEND belong in the stream"},
        BadPngCase{"IendBeforeIdat",
                   [] { return PngBuilder().Ihdr(2, 2).Iend().Idat(SQUARE_ROWS).bytes; },
                   "IEND before any IDAT"},
        BadPngCase{"Rgba",
                   [] { return PngBuilder().Ihdr(2, 2, 8, 6).Idat(SQUARE_ROWS).Iend().bytes; },
                   "IHDR says bit depth 8, colour type 6, compression 0, filter 0, interlace 0; "
                   "expected 8, 2, 0, 0, 0"},
        BadPngCase{"Interlaced",
                   [] { return PngBuilder().Ihdr(2, 2, 8, 2, 1).Idat(SQUARE_ROWS).Iend().bytes; },
                   "IHDR says bit depth 8, colour type 2, compression 0, filter 0, interlace 1; "
                   "expected 8, 2, 0, 0, 0"},
        BadPngCase{"ZeroWidth", [] { return PngBuilder().Ihdr(0, 2).Idat({0}).Iend().bytes; },
                   "IHDR gives a size of 0x2 pixels"},
        BadPngCase{"RowMissing",
                   [] {
                     // One filter byte and six pixel bytes: the first row only, 7 of the 14 bytes
                     // that 2x2 needs.
                     Bytes one(SQUARE_ROWS.begin(), SQUARE_ROWS.begin() + 7);
                     return PngBuilder().Ihdr(2, 2).Idat(one).Iend().bytes;
                   },
                   "zlib stream ends after 7 of 14 bytes"},
        BadPngCase{"RowTooMany",
                   [] {
                     Bytes three = SQUARE_ROWS;
                     // Appends the first row again, so 21 bytes inflate where 14 are expected.
                     three.insert(three.end(), SQUARE_ROWS.begin(), SQUARE_ROWS.begin() + 7);
                     return PngBuilder().Ihdr(2, 2).Idat(three).Iend().bytes;
                   },
                   "zlib stream holds more than the 14 bytes of 2x2 pixels"},
        BadPngCase{"FilterType",
                   [] {
                     Bytes rows = SQUARE_ROWS;
                     // Index 7 is the filter byte of row 1, counting rows from 0. PNG defines
                     // filter types 0 to 4, so 5 is the first invalid one.
                     rows[7] = 5;
                     return PngBuilder().Ihdr(2, 2).Idat(rows).Iend().bytes;
                   },
                   "row 1 has filter type 5"},
        BadPngCase{"ZlibCut",
                   [] {
                     Bytes z = PngBuilder::Deflate(SQUARE_ROWS);
                     // Takes away the 4-byte checksum that ends a zlib stream and two bytes of
                     // compressed data before it. The chunk around it is whole and has the right
                     // CRC, so only inflating can find the cut.
                     z.resize(z.size() - 6);
                     return PngBuilder().Ihdr(2, 2).Chunk("IDAT", z).Iend().bytes;
                   },
                   "zlib stream is cut short after"},
        BadPngCase{
            "ZlibGarbage",
            [] { return PngBuilder().Ihdr(2, 2).Chunk("IDAT", Bytes(20, 0xFF)).Iend().bytes; },
            "zlib stream is damaged (incorrect header check)"},
        BadPngCase{"BytesAfterZlibStream",
                   [] {
                     Bytes z = PngBuilder::Deflate(SQUARE_ROWS);
                     // The pixels inflate completely, so this is noticed only by checking that the
                     // zlib stream used up all the IDAT data.
                     z.insert(z.end(), {0, 0, 0});
                     return PngBuilder().Ihdr(2, 2).Chunk("IDAT", z).Iend().bytes;
                   },
                   "3 bytes in IDAT after the end of the zlib stream"},
        // Refused from the sizes alone: no buffer of 30 GB is tried.
        BadPngCase{"SizeBeyondWhatIdatCanHold",
                   [] { return PngBuilder().Ihdr(100000, 100000).Idat(SQUARE_ROWS).Iend().bytes; },
                   "22 bytes of IDAT cannot hold the 30000100000 bytes of 100000x100000 pixels"}),
    [](const testing::TestParamInfo<BadPngCase>& info) { return info.param.name; });

TEST(Png, TagsCarryDecodedPixelsAndTheStreamsFault) {
  Bytes bad = Flip(SquarePng(), 41);
  FileBuilder b;
  b.Header(0, 0, 2, 2).Png(1, SquarePng()).Screenshot(1).Png(2, bad).Frame(0, 0, 2, 0).End();
  vcs::CaptureFile f = vcs::Parse(b.bytes);
  // A damaged image does not make the file unreadable. The framing is intact, so parsing succeeds
  // and the fault is recorded on the image's own tag.
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.tags[0].pixels, SQUARE);
  EXPECT_EQ(f.tags[0].pngError, "");
  EXPECT_TRUE(f.tags[2].pixels.empty());
  // The size survives because it comes from the IHDR chunk, which lies before the damaged byte.
  EXPECT_EQ(f.tags[2].width, 2);
  // Read again with the first option false, to show that the stream's fault reaches Verify under
  // those options too. The first PNG tag takes 8 + 4 + 79 = 91 bytes and the screenshot 12, which
  // puts the second at 20 + 91 + 12 = 123.
  vcs::Report r = vcs::Verify(vcs::Parse(b.bytes, {false}));
  ASSERT_EQ(r.errors.size(), 1u) << All(r.errors);
  EXPECT_EQ(r.errors[0].text.rfind("offset 123: PNG image 2: byte 33: chunk IDAT has CRC ", 0), 0u)
      << r.errors[0].text;
}

// ---------------------------------------------------------------------------
// Extraction: RGB images become PNG files with the same pixels, PNG images
// are written as stored, cursors become RGBA.

class Extract : public testing::Test {
protected:
  // Removes leftovers but does not create the directory, so ExtractImages has to make it itself.
  void SetUp() override {
    dir = testing::TempDir() + "reader_extract_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static Bytes Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Reads a written file back with libpng's simplified interface, so the check does not depend on
  // the decoder under test. The result is empty on failure, and `w` and `h` are then left as they
  // were.
  static Bytes Decode(const std::string& path, uint32_t format, int* w, int* h) {
    png_image image;
    // libpng requires the structure to be zeroed and its version set before the first call.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Must be set between the two read calls: the first fills in the file's own format, and both
    // the buffer size and the conversion done by the second depend on the value chosen here.
    image.format = format;
    Bytes out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    *w = int(image.width);
    *h = int(image.height);
    return out;
  }

  std::string dir;
};

// Files are listed in tag order, three for three image-carrying tags; the screenshot, frame and
// mouse tags only refer to them. The first cursor pixel, stored as FF FE FD FC, must come back as
// FE FD FC FF.
TEST_F(Extract, WritesEveryImage) {
  Bytes png = EncodeRgbPng(1, 1, {1, 2, 3});
  FileBuilder b;
  b.Header(0, 0, 3, 2)
      .Rgb(1, 3, 2)
      .Screenshot(1)
      .Png(2, png)
      .Frame(0, 0, 2, 0)
      .Cursor(1, 0, 0, 2, 1)
      .MouseDown(1, 0, 0)
      .End();
  vcs::CaptureFile f = vcs::Parse(b.bytes);
  ASSERT_TRUE(f.ok) << f.error;
  std::vector<std::string> written;
  std::string error;
  ASSERT_TRUE(vcs::ExtractImages(f, dir, &written, &error)) << error;
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0], dir + "/image-1.png");
  EXPECT_EQ(written[1], dir + "/image-2.png");
  EXPECT_EQ(written[2], dir + "/cursor-1.png");

  int w = 0, h = 0;
  EXPECT_EQ(Decode(written[0], PNG_FORMAT_RGB, &w, &h), f.tags[0].pixels);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // Compared as raw bytes and not as pixels, since the stored stream must be copied and not
  // encoded again.
  EXPECT_EQ(Slurp(written[1]), png);
  // a r g b -> r g b a
  EXPECT_EQ(Decode(written[2], PNG_FORMAT_RGBA, &w, &h), Hex("FE FD FC FF FA F9 F8 FB"));
}

TEST_F(Extract, RepeatedIdKeepsBothFiles) {
  FileBuilder b;
  // The second image starts at 20 + 23 + 12 = 55. That offset goes into its file name, so the two
  // images with id 1 do not overwrite each other.
  b.Header(0, 0, 1, 1).Rgb(1, 1, 1).Screenshot(1).Rgb(1, 1, 1).Screenshot(1).End();
  std::vector<std::string> written;
  std::string error;
  ASSERT_TRUE(vcs::ExtractImages(vcs::Parse(b.bytes), dir, &written, &error)) << error;
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1], dir + "/image-1-at-55.png");
}

// Without pixels there is nothing to write. The call has to fail and name the tag, leaving the
// list of written files empty.
TEST_F(Extract, ReadWithoutPixelsIsRefused) {
  FileBuilder b;
  b.Header(0, 0, 1, 1).Rgb(1, 1, 1).Screenshot(1).End();
  vcs::ReadOptions options;
  options.pixels = false;
  std::vector<std::string> written;
  std::string error;
  EXPECT_FALSE(vcs::ExtractImages(vcs::Parse(b.bytes, options), dir, &written, &error));
  EXPECT_EQ(error, "offset 20: the image was read without its pixels");
  EXPECT_TRUE(written.empty());
}

// ---------------------------------------------------------------------------
// The inspector's output and exit status: 0 whole, 1 damaged, 2 usage,
// 3 cut short.

#ifdef VCS_INSPECT
class Inspector : public testing::Test {
protected:
  void SetUp() override {
    base = testing::TempDir() + "reader_inspect_" + std::to_string(getpid());
    std::filesystem::remove_all(base);
    // Unlike the extraction tests, these write their own input files, so the directory has to
    // exist before a test starts.
    std::filesystem::create_directories(base);
  }
  void TearDown() override { std::filesystem::remove_all(base); }

  // The stream is closed when the function returns, so the file is complete by the time the path
  // reaches a command line.
  std::string Write(const char* name, const Bytes& bytes) {
    std::string path = base + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  // Runs the inspector; its standard output goes to `output`.
  int Run(const std::string& args, std::string* output) {
    // popen hands the string to the shell, which splits `args` into words; paths inside it must
    // therefore hold no spaces. Standard error is dropped, so the tests compare standard output
    // only.
    std::string command = std::string(VCS_INSPECT) + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char chunk[256];
    size_t got;
    // Lets a test use one string for several runs without earlier output staying in front.
    output->clear();
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, got);
    // pclose returns a wait status, not the exit code, so it has to be unpacked. A process ended
    // by a signal gives -1, as does a pipe that could not be opened, and neither can be mistaken
    // for a real exit status.
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string base;
};

TEST_F(Inspector, DumpWholeAndDamaged) {
  FileBuilder b;
  b.Header(100, 200, 640, 480).Cursor(1, 0, 0, 1, 1).Mouse(vcs::TAG_MOUSE_MOVE, 1, 100, 50).End();
  std::string out;
  EXPECT_EQ(Run("dump " + Write("whole.vcs", b.bytes), &out), 0);
  // The cursor tag takes 32 bytes and the move 20, hence 20, 52 and 72, and 80 bytes with the end
  // tag.
  EXPECT_EQ(out,
            "header: VCS version 1 x=100 y=200 width=640 height=480\n"
            "        20  TAG_CURSOR length=24 id=1 hotspot=(0,0) 1x1\n"
            "        52  TAG_MOUSE_MOVE length=12 cursorId=1 x=100 y=50\n"
            "        72  TAG_END length=0\n"
            "3 tags, 80 bytes\n");

  // Cut short: the tags read, and the verdict on standard error alone.
  b.bytes.resize(b.bytes.size() - 8);
  EXPECT_EQ(Run("dump " + Write("cut.vcs", b.bytes), &out), 3);
  EXPECT_EQ(out,
            "header: VCS version 1 x=100 y=200 width=640 height=480\n"
            "        20  TAG_CURSOR length=24 id=1 hotspot=(0,0) 1x1\n"
            "        52  TAG_MOUSE_MOVE length=12 cursorId=1 x=100 y=50\n");
  // A tag that breaks a rule makes the file damaged for dump too.
  FileBuilder broken;
  // The framing is whole, 20 + 20 + 8 = 48 bytes, but no tag defines cursor 3. The closing count
  // is still printed and only the status tells of the broken rule.
  broken.Header(0, 0, 8, 6).Mouse(vcs::TAG_MOUSE_MOVE, 3, 0, 0).End();
  EXPECT_EQ(Run("dump " + Write("broken.vcs", broken.bytes), &out), 1);
  // Picks out the last line: the search starts at size - 2 to pass over the final newline, and the
  // + 1 steps past the newline that ends the line before.
  EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "2 tags, 48 bytes\n");
}

TEST_F(Inspector, VerifyAndExtractStatus) {
  FileBuilder sound = SoundSession();
  std::string out;
  std::string soundPath = Write("sound.vcs", sound.bytes);
  EXPECT_EQ(Run("verify " + soundPath, &out), 0);
  EXPECT_EQ(out, "OK: 16 tags, 0 notes\n");

  FileBuilder broken;
  broken.Header(0, 0, 8, 6).Mouse(vcs::TAG_MOUSE_UP, 3, 0, 0).End();
  EXPECT_EQ(Run("verify " + Write("broken.vcs", broken.bytes), &out), 1);
  EXPECT_EQ(out,
            "error: offset 20: TAG_MOUSE_UP names cursor 3, which no TAG_CURSOR before it defines\n"
            "1 errors, 0 notes in 2 tags\n");

  // The target directory is not created beforehand. The two files looked for belong to the last
  // image and the last cursor of the session.
  EXPECT_EQ(Run("extract " + soundPath + " " + base + "/images", &out), 0);
  EXPECT_TRUE(std::filesystem::exists(base + "/images/image-3.png"));
  EXPECT_TRUE(std::filesystem::exists(base + "/images/cursor-2.png"));

  // A file that cannot be opened shares status 2 with an unknown command, which keeps it apart
  // from the damaged files of status 1.
  EXPECT_EQ(Run("dump " + base + "/none.vcs", &out), 2);
  EXPECT_EQ(Run("frobnicate " + soundPath, &out), 2);
}
#endif

}  // namespace
