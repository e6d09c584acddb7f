// The harness reads every capture file back through this reader: it must
// accept what the format allows (TAG_TEXT_ENTERED's 16 bytes behind a length
// of 8 among them) and name every broken rule.
#include "capture_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <initializer_list>

namespace {

// Builds capture files byte by byte. The methods return the object itself so that calls chain, and
// none checks that a length matches what follows, which is how the tests make broken files.
class Bytes {
public:
  Bytes& Int(int32_t v) {
    uint32_t u = uint32_t(v);
    // Most significant byte first, as the reader expects; going through unsigned gives -5 the
    // bytes FF FF FF FB.
    return Raw({uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)});
  }
  Bytes& Raw(std::initializer_list<uint8_t> b) {
    data.insert(data.end(), b);
    return *this;
  }
  Bytes& Block(const std::vector<uint8_t>& b) {
    data.insert(data.end(), b.begin(), b.end());
    return *this;
  }
  Bytes& Header(int32_t x, int32_t y, int32_t w, int32_t h) {
    return Raw({'V', 'C', 'S', 1}).Int(x).Int(y).Int(w).Int(h);
  }
  Bytes& Tag(int32_t type, int32_t length) { return Int(type).Int(length); }
  Bytes& End() { return Tag(TAG_END, 0); }
  Bytes& Cursor(int32_t id) {
    // One pixel of four bytes behind the 20 bytes of fields, with the hot spot at 0, 0, the only
    // place valid in a 1x1 cursor.
    Tag(TAG_CURSOR, 20 + 4).Int(id).Int(0).Int(0).Int(1).Int(1);
    return Raw({255, 0, 0, 0});
  }
  Bytes& Shot(int32_t id) { return Tag(TAG_SCREENSHOT, 4).Int(id); }
  Bytes& Frame(int32_t x, int32_t y, int32_t id, uint8_t kind) {
    return Tag(TAG_ANI_FRAME, 13).Int(x).Int(y).Int(id).Raw({kind});
  }
  Bytes& Rgb(int32_t id, int32_t w, int32_t h) {
    // The length agrees with the size, so 4 x 2 gives 36 and 24 grey bytes follow.
    Tag(TAG_RGB_IMAGE, 12 + 3 * w * h).Int(id).Int(w).Int(h);
    data.insert(data.end(), size_t(3 * w * h), 0x7F);
    return *this;
  }
  std::vector<uint8_t> data;
};

// A PNG stream as the encoder writes it: IHDR, IDAT, IEND; optionally with
// a text chunk, which the format does not allow.
std::vector<uint8_t> Png(int w, int h, const std::vector<uint8_t>& rgb, bool withText) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Output goes straight into the vector passed as the io pointer. The flush callback is empty
  // because a vector has nothing to flush, while libpng's default one would take the pointer for a
  // FILE.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Set before png_write_info, so the tEXt chunk is written between IHDR and IDAT.
  if (withText) {
    png_text text = {};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>("x");
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  for (int row = 0; row < h; ++row) {
    // Rows are packed, w * 3 bytes each, so rgb must hold w * h * 3 bytes.
    png_write_row(png, const_cast<png_bytep>(&rgb[size_t(row) * w * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Joins the messages so that a test can search them all at once and print them when it fails.
std::string AllErrors(const CaptureFile& f) {
  std::string all;
  for (const std::string& e : f.errors) {
    all += e + "\n";
  }
  return all;
}

// The worked examples of the format, read back field by field.
TEST(CaptureFileTest, ReadsTheWorkedExamples) {
  Bytes b;
  b.Header(100, 200, 640, 480);
  // Length 18 is 12 bytes of fields and two RGB pixels. The next tag names image 4 and places it
  // at 40, 16, well inside 640 x 480.
  b.Tag(TAG_RGB_IMAGE, 18).Int(4).Int(2).Int(1).Raw({0xFF, 0, 0, 0, 0, 0xFF});
  b.Tag(TAG_ANI_FRAME, 13).Int(40).Int(16).Int(4).Raw({3});
  b.Cursor(1);
  b.Tag(TAG_MOUSE_MOVE, 12).Int(1).Int(100).Int(50);
  // Names cursor 1 again without a new TAG_CURSOR, and has a negative x, which the format allows.
  b.Tag(TAG_MOUSE_UP, 12).Int(1).Int(-5).Int(0);
  b.Tag(TAG_TEXT_ENTERED, 8).Int(10).Int(20).Int(35).Int(0);
  b.End();
  // Compares the builder's output with literal bytes, so that a byte order mistake made by both
  // builder and reader cannot go unnoticed: 640 is 02 80 and 480 is 01 E0.
  ASSERT_EQ(std::vector<uint8_t>(b.data.begin(), b.data.begin() + 20),
            (std::vector<uint8_t>{0x56, 0x43, 0x53, 0x01, 0, 0, 0, 0x64, 0, 0, 0, 0xC8, 0, 0, 0x02, 0x80, 0, 0, 0x01,
                                  0xE0}));

  CaptureFile f = ReadCaptureFile(b.data);
  EXPECT_TRUE(f.errors.empty()) << AllErrors(f);
  EXPECT_EQ(f.x, 100);
  EXPECT_EQ(f.height, 480);
  ASSERT_EQ(f.Types(), (std::vector<int32_t>{TAG_RGB_IMAGE, TAG_ANI_FRAME, TAG_CURSOR, TAG_MOUSE_MOVE, TAG_MOUSE_UP,
                                             TAG_TEXT_ENTERED, TAG_END}));
  EXPECT_EQ(f.tags[0].pixels, (std::vector<uint8_t>{0xFF, 0, 0, 0, 0, 0xFF}));
  EXPECT_EQ(f.tags[1].kind, 3);
  EXPECT_EQ(f.tags[1].x, 40);
  EXPECT_EQ(f.tags[3].x, 100);
  EXPECT_EQ(f.tags[4].x, -5);
  EXPECT_EQ(f.tags[5].payloadSize, 16u);
  EXPECT_EQ(f.tags[5].width, 35);
  // The end tag's 8-byte header closes the file exactly, which holds only if the reader stepped
  // over 16 bytes for the text tag.
  EXPECT_EQ(f.tags[6].offset + 8, b.data.size());
}

TEST(CaptureFileTest, DecodesAPngImageAndRefusesExtraChunks) {
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2
  for (bool withText : {false, true}) {
    std::vector<uint8_t> png = Png(2, 2, rgb, withText);
    Bytes b;
    // The length counts the image id's four bytes as well as the stream.
    b.Header(0, 0, 2, 2).Tag(TAG_PNG_IMAGE, int32_t(4 + png.size())).Int(1).Block(png);
    b.Tag(TAG_SCREENSHOT, 4).Int(1).End();
    CaptureFile f = ReadCaptureFile(b.data);
    if (withText) {
      // The reader gives up at the extra chunk, before any pixels are decoded, so only the message
      // is checked.
      EXPECT_NE(AllErrors(f).find("PNG stream has a chunk tEXt"), std::string::npos) << AllErrors(f);
    } else {
      EXPECT_TRUE(f.errors.empty()) << AllErrors(f);
      ASSERT_EQ(f.tags.size(), 3u);
      EXPECT_EQ(f.tags[0].width, 2);
      EXPECT_EQ(f.tags[0].pixels, rgb);
    }
  }
}

struct Broken {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* error;  // part of the reader's message
};

class CaptureFileBrokenTest : public ::testing::TestWithParam<Broken> {};

TEST_P(CaptureFileBrokenTest, NamesTheBrokenRule) {
  CaptureFile f = ReadCaptureFile(GetParam().bytes);
  // Looks for a part of the text, as one broken file can break several rules: an image with a bad
  // length followed by TAG_END is also an image that no tag names.
  EXPECT_NE(AllErrors(f).find(GetParam().error), std::string::npos) << GetParam().what << ":\n" << AllErrors(f);
}

// Returns a new builder for each case, with a 4 x 2 capture rectangle that the image sizes below
// are measured against. The chained calls return a reference, so .data is copied out before the
// temporary goes away.
Bytes Start() {
  Bytes b;
  b.Header(0, 0, 4, 2);
  return b;
}

// Some cases fail in a roundabout way. The short text tag takes 16 bytes, its own 8 and the 8 of
// the end tag, so the end tag is swallowed and reported as missing. The cut image announces 36
// bytes but has 15. The frame image 2 wide at x 3 reaches column 5 of 4. The wheel tag of length 8
// is consumed as 4 bytes, and the message about its length comes before the misread rest. The
// frame of kind 7 names image 0, which the order check accepts while there is no image.
INSTANTIATE_TEST_SUITE_P(
    Rules, CaptureFileBrokenTest,
    ::testing::Values(
        Broken{"no end tag", Start().Rgb(1, 4, 2).Shot(1).data, "does not end with TAG_END"},
        Broken{"bytes after the end tag", Start().End().Raw({0}).data, "1 bytes after TAG_END"},
        Broken{"an image cut short", Start().Tag(TAG_RGB_IMAGE, 36).Int(1).Int(4).Int(2).Raw({1, 2, 3}).data,
               "runs past the end of the file"},
        Broken{"an unknown type", Start().Tag(11, 0).End().data, "unknown tag type 11"},
        Broken{"text entered with only the 8 bytes its length field says",
               Start().Tag(TAG_TEXT_ENTERED, 8).Int(1).Int(2).End().data, "does not end with TAG_END"},
        Broken{"a fixed length that is wrong", Start().Tag(TAG_MOUSE_WHEEL, 8).Int(1).Int(0).End().data,
               "TAG_MOUSE_WHEEL with length 8 instead of 4"},
        Broken{"an image size that disagrees with the length",
               Start().Tag(TAG_RGB_IMAGE, 12 + 3).Int(1).Int(2).Int(1).Raw({1, 2, 3}).End().data,
               "TAG_RGB_IMAGE 2x1 with length 15"},
        Broken{"a screenshot apart from its image",
               Start().Rgb(1, 4, 2).Frame(0, 0, 1, 0).Shot(1).End().data,
               "does not directly follow the image it names"},
        Broken{"a screenshot smaller than the capture rectangle",
               Start().Rgb(1, 2, 2).Shot(1).End().data, "is not the capture rectangle's size"},
        Broken{"an image not named by the next tag", Start().Rgb(1, 4, 2).End().data, "not by the tag that names it"},
        Broken{"image ids that do not grow",
               Start().Rgb(2, 4, 2).Shot(2).Rgb(2, 4, 2).Shot(2).End().data,
               "image id 2 after image id 2"},
        Broken{"an unchanged frame naming an older image",
               Start().Rgb(1, 4, 2).Shot(1).Rgb(2, 4, 2).Shot(2).Frame(0, 0, 1, 2).End().data,
               "not the latest image 2"},
        Broken{"a frame image outside the capture rectangle",
               Start().Rgb(1, 2, 2).Frame(3, 0, 1, 2).End().data,
               "does not fit the capture rectangle"},
        Broken{"a mouse tag before its cursor", Start().Tag(TAG_MOUSE_MOVE, 12).Int(1).Int(0).Int(0).End().data,
               "which no earlier TAG_CURSOR defined"},
        Broken{"a cursor not followed by its mouse tag", Start().Cursor(1).End().data,
               "is not followed by a mouse tag that names it"},
        Broken{"a mouse down with an unknown button",
               Start().Cursor(1).Tag(TAG_MOUSE_DOWN, 15).Int(1).Int(0).Int(0).Raw({1, 3, 0}).End().data, "button 3"},
        Broken{"a frame of an unknown kind", Start().Frame(0, 0, 0, 7).End().data,
               "TAG_ANI_FRAME of kind 7"},
        Broken{"a wheel direction other than 1 or 2", Start().Tag(TAG_MOUSE_WHEEL, 4).Int(0).End().data, "direction 0"},
        Broken{"no header", std::vector<uint8_t>{'V', 'C', 'S'}, "no complete header"},
        Broken{"a wrong version", Bytes().Raw({'V', 'C', 'S', 2}).Int(0).Int(0).Int(1).Int(1).End().data,
               "version 1"}));

}  // namespace
