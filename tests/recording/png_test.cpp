// The PNG encoder, its output buffer and the pixel conversion it relies on.
// Every stream is read back with libpng's own decoder and compared, pixel for
// pixel, with the rectangle converted by the plain rule.
#include <malloc.h>
#include <stdio.h>
#include <png.h>
#include <setjmp.h>
#include <string.h>

#include <zlib.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "capture_test.h"
#include "desktop_frame.h"
#include "platform/vdesk.h"
#include "bridge/VLogger.h"
#include "recording/VByteBuffer.h"
#include "recording/VPixels.h"
#include "recording/VPngEncoder.h"
#include "recording/VPngFilter.h"
#include "recording/VScreenshot.h"
#include "vcs_reader.h"

namespace {

using capture::test::HasDebug;
using capture::test::HasError;
using capture::test::HasLineContaining;
using capture::test::LogCollector;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- reading a stream back ----

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The chunks of a PNG stream, or nothing when it is not one stream exactly.
bool SplitChunks(const uint8_t* data, size_t size, std::vector<Chunk>& chunks) {
  static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || memcmp(data, SIGNATURE, 8) != 0) return false;
  size_t pos = 8;
  while (pos + 12 <= size) {
    const uint32_t length = static_cast<uint32_t>(data[pos]) << 24 | data[pos + 1] << 16 |
                            data[pos + 2] << 8 | data[pos + 3];
    if (pos + 12 + length > size) return false;
    chunks.push_back({std::string(reinterpret_cast<const char*>(data + pos + 4), 4),
                      std::vector<uint8_t>(data + pos + 8, data + pos + 8 + length)});
    pos += 12 + length;
    if (chunks.back().type == "IEND") return pos == size;
  }
  return false;
}

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (reader->pos + length > reader->size) png_error(png, "read past the end");
  memcpy(out, reader->data + reader->pos, length);
  reader->pos += length;
}

void QuietWarning(png_structp, png_const_charp) {}

// No object with a destructor lives between setjmp and the libpng calls.
bool ReadImage(png_structp png, png_infop info, MemoryReader* reader, uint8_t* pixels,
               png_bytep* rows, png_uint_32 maxWidth, png_uint_32 maxHeight, png_uint_32* width,
               png_uint_32* height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, reader, ReadFromMemory);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  if (*width > maxWidth || *height > maxHeight || png_get_bit_depth(png, info) != 8 ||
      png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB) {
    return false;
  }
  for (png_uint_32 y = 0; y < *height; ++y) rows[y] = pixels + static_cast<size_t>(y) * *width * 3;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

// Decoded RGB rows of a stream of at most maxWidth x maxHeight pixels.
bool DecodePng(const VByteBuffer* buffer, int maxWidth, int maxHeight, int& width, int& height,
               std::vector<uint8_t>& rgb) {
  MemoryReader reader = {buffer->data, buffer->length, 0};
  std::vector<uint8_t> pixels(static_cast<size_t>(maxWidth) * maxHeight * 3);
  std::vector<png_bytep> rows(static_cast<size_t>(maxHeight) + 1);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, QuietWarning);
  png_infop info = png_create_info_struct(png);
  png_uint_32 w = 0, h = 0;
  const bool ok =
      ReadImage(png, info, &reader, pixels.data(), rows.data(), maxWidth, maxHeight, &w, &h);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok || reader.pos != reader.size) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  rgb.assign(pixels.begin(), pixels.begin() + static_cast<ptrdiff_t>(w) * h * 3);
  return true;
}

// The stream of a written image, null otherwise.
const VByteBuffer* Png(VPngEncoder& encoder, const BITMAPINFOHEADER* dib, const VRect* rect,
                       VPngEncoder::GiveUp giveUp = nullptr) {
  return encoder.Encode(dib, rect, giveUp) == VPngResult::WRITTEN ? encoder.Stream() : nullptr;
}

// ---- images ----

void FillRandom(VScreenshot& shot, uint32_t seed) {
  std::mt19937 random(seed);
  uint8_t* pixels = DibPixels(shot.dib);
  const size_t bytes = static_cast<size_t>(shot.dib->biWidth) * shot.dib->biHeight * 4;
  for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(random());
}

// The rectangle as top-down RGB by the plain rule: screen row y is memory
// row h - 1 - y; red, green, blue are pixel bytes 2, 1, 0.
std::vector<uint8_t> ExpectedRgb(const VScreenshot& shot, const VRect& r) {
  const int w = shot.dib->biWidth, h = shot.dib->biHeight;
  std::vector<uint8_t> rgb;
  for (int y = r.y; y < r.y + r.height; ++y) {
    for (int x = r.x; x < r.x + r.width; ++x) {
      const uint8_t* p = DibPixels(shot.dib) + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
      rgb.push_back(p[2]);
      rgb.push_back(p[1]);
      rgb.push_back(p[0]);
    }
  }
  return rgb;
}

class PngTest : public ::testing::Test {
protected:
  void TearDown() override {
    vdesk::ClearFaults();
    encoder.Release();
  }

  // Decodes the stream and checks it shows rect of shot exactly.
  void ExpectStreamShows(const VByteBuffer* png, const VScreenshot& shot, const VRect& rect) {
    ASSERT_NE(png, nullptr);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(DecodePng(png, shot.dib->biWidth, shot.dib->biHeight, w, h, rgb));
    EXPECT_EQ(w, rect.width);
    EXPECT_EQ(h, rect.height);
    EXPECT_TRUE(rgb == ExpectedRgb(shot, rect)) << "pixels differ";
  }

  LogCollector log;
  VPngEncoder encoder;
};

// ---- streams ----

struct RectCase {
  const char* name;
  bool whole;  // Encode without a rectangle
  VRect rect;
};

void PrintTo(const RectCase& c, std::ostream* out) { *out << c.name; }

const RectCase RECT_CASES[] = {
    {"WholeImage", true, {0, 0, 37, 23}},
    {"WholeAsRectangle", false, {0, 0, 37, 23}},
    {"Inner", false, {5, 3, 10, 7}},
    {"TopLeftPixel", false, {0, 0, 1, 1}},
    {"BottomRightCorner", false, {30, 18, 7, 5}},
    {"OneScreenRow", false, {0, 11, 37, 1}},
    {"OneColumn", false, {36, 0, 1, 23}},
};

class PngRectTest : public PngTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(PngRectTest, StreamDecodesToTheRectangleConvertedToRgb) {
  VScreenshot shot(37, 23);
  FillRandom(shot, 11);
  const RectCase& c = GetParam();
  const VByteBuffer* png = Png(encoder, shot.dib, c.whole ? nullptr : &c.rect);
  ExpectStreamShows(png, shot, c.rect);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rects, PngRectTest, ::testing::ValuesIn(RECT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PngTest, StreamHasOnlyHeaderDataAndEndChunksWithTheHeaderFields) {
  VScreenshot shot(37, 23);
  FillRandom(shot, 5);
  const VRect rect = {2, 4, 19, 13};
  const VByteBuffer* png = Png(encoder, shot.dib, &rect);
  ASSERT_NE(png, nullptr);

  std::vector<Chunk> chunks;
  ASSERT_TRUE(SplitChunks(png->data, png->length, chunks));
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  for (size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");

  //  width  height  depth  colour  compression  filter  interlace
  //   4      4       1      1       1            1       1         bytes
  const std::vector<uint8_t>& ihdr = chunks.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(BigEndian32(&ihdr[0]), 19u);
  EXPECT_EQ(BigEndian32(&ihdr[4]), 13u);
  EXPECT_THAT(std::vector<uint8_t>(ihdr.begin() + 8, ihdr.end()), ElementsAre(8, 2, 0, 0, 0));
}

TEST_F(PngTest, DibOfAnotherSizeIsRefusedAndTheFirstSizeStillWorks) {
  VScreenshot first(37, 23), taller(37, 24), wider(38, 23);
  FillRandom(first, 1);
  ASSERT_NE(Png(encoder, first.dib, nullptr), nullptr);

  for (VScreenshot* other : {&taller, &wider}) {
    // Each case on its own: the line is not a repeat of the case before.
    VLogger::AllRepeats();
    log.Clear();
    EXPECT_EQ(Png(encoder, other->dib, nullptr), nullptr);
    EXPECT_THAT(log.Lines(), HasError("VPngEncoder::Encode width or height doesn't match"));
  }
  ExpectStreamShows(Png(encoder, first.dib, nullptr), first, VRect{0, 0, 37, 23});
}

// The buffers made for the first image serve the next ones: no image after
// it allocates a block of the image's size at one byte a pixel (libpng's own
// structures for each image are a few kilobytes).
TEST_F(PngTest, TwoEncodesReuseOneBufferHoldingOnlyTheSecondStream) {
  const int w = 400, h = 300;
  const size_t imageSized = static_cast<size_t>(w) * h;
  VScreenshot a(w, h), b(w, h);
  FillRandom(a, 21);
  FillRandom(b, 22);
  const VByteBuffer* first = Png(encoder, a.dib, nullptr);
  ASSERT_NE(first, nullptr);

  const VRect small = {3, 3, 4, 2};
  vdesk::MarkHeap();
  const VByteBuffer* second = Png(encoder, b.dib, &small);
  EXPECT_LT(vdesk::HeapSinceMark().largest, imageSized);
  ASSERT_EQ(second, first);
  std::vector<Chunk> chunks;
  EXPECT_TRUE(SplitChunks(second->data, second->length, chunks));  // one stream, to its end
  ExpectStreamShows(second, b, small);

  // The whole image again: its stream is as long as the first one was.
  vdesk::MarkHeap();
  ExpectStreamShows(Png(encoder, a.dib, nullptr), a, VRect{0, 0, w, h});
  EXPECT_LT(vdesk::HeapSinceMark().largest, imageSized);
}

TEST_F(PngTest, AfterReleaseTheNextEncodeTakesItsOwnSize) {
  VScreenshot big(37, 23), small(9, 4);
  FillRandom(big, 31);
  FillRandom(small, 32);
  const size_t blocks = vdesk::HeapBlockCount();
  ASSERT_NE(Png(encoder, big.dib, nullptr), nullptr);
  EXPECT_GT(vdesk::HeapBlockCount(), blocks);
  encoder.Release();
  EXPECT_EQ(vdesk::HeapBlockCount(), blocks) << "every buffer of the encoder is given back";

  ExpectStreamShows(Png(encoder, small.dib, nullptr), small, VRect{0, 0, 9, 4});
  EXPECT_EQ(Png(encoder, big.dib, nullptr), nullptr) << "the size is the small one's now";
  log.Clear();
  EXPECT_THAT(log.Lines(), IsEmpty());
}

// Noise does not compress: the stream outgrows the first 102400 bytes, and
// the buffer keeps its larger block for the smaller images after it.
TEST_F(PngTest, OutputGrowsForALargeStreamAndKeepsItsCapacity) {
  VScreenshot noise(300, 200);
  FillRandom(noise, 41);
  const VByteBuffer* png = Png(encoder, noise.dib, nullptr);
  ExpectStreamShows(png, noise, VRect{0, 0, 300, 200});
  ASSERT_NE(png, nullptr);
  EXPECT_GT(png->length, VPngEncoder::OUTPUT_CAPACITY);
  const uint32_t grown = png->capacity;
  EXPECT_GE(grown, png->length);

  const VRect small = {0, 0, 2, 2};
  png = Png(encoder, noise.dib, &small);
  ExpectStreamShows(png, noise, small);
  EXPECT_EQ(png->capacity, grown);
}

// ---- the encoder's own deflating ----

// The IDAT chunks of a stream inflated as one zlib stream: the filter-type
// byte and the filtered bytes of every row.
bool InflateImageData(const uint8_t* data, size_t size, size_t expected,
                      std::vector<uint8_t>& out) {
  std::vector<Chunk> chunks;
  if (!SplitChunks(data, size, chunks)) return false;
  std::vector<uint8_t> idat;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") idat.insert(idat.end(), c.data.begin(), c.data.end());
  out.assign(expected + 1, 0);
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &length, idat.data(), static_cast<uLong>(idat.size())) != Z_OK)
    return false;
  out.resize(length);
  return true;
}

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

bool WriteDefaults(png_structp png, png_infop info, std::vector<uint8_t>* out, png_bytep* rows,
                   int w, int h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendToVector, FlushNothing);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// What png_write_image writes at libpng's defaults for the same pixels.
std::vector<uint8_t> LibpngDefaults(std::vector<uint8_t> rgb, int w, int h) {
  std::vector<png_bytep> rows;
  for (int y = 0; y < h; ++y) rows.push_back(rgb.data() + static_cast<size_t>(y) * w * 3);
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (!WriteDefaults(png, info, &out, rows.data(), w, h)) out.clear();
  png_destroy_write_struct(&png, &info);
  return out;
}

enum class Content { Noise, Video, Desktop, Flat };

// The three kinds of busy screen, and one colour: noise; smooth moving bands
// under three bits of noise; flat windows with lines of text-like stripes.
void Paint(VScreenshot& shot, Content content) {
  const int w = shot.dib->biWidth, h = shot.dib->biHeight;
  std::mt19937 random(7);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = DibRow(shot.dib, y) + 4 * x;
      const uint32_t r = random();
      uint8_t rgb[3] = {200, 200, 200};
      switch (content) {
        case Content::Noise: rgb[0] = r & 0xFF, rgb[1] = r >> 8 & 0xFF, rgb[2] = r >> 16; break;
        case Content::Video: {
          const uint8_t n = r >> 29;
          rgb[0] = static_cast<uint8_t>((x + 51) ^ n), rgb[1] = static_cast<uint8_t>((y + 34) ^ n);
          rgb[2] = static_cast<uint8_t>(((x + y) / 2 + 17) ^ n);
          break;
        }
        case Content::Desktop:
          if (x > w / 8 && x < w * 7 / 8 && y > h / 8 && y < h * 7 / 8) {
            rgb[0] = rgb[1] = rgb[2] = 255;
            if (y % 15 < 9 && (r & 3) == 0) rgb[0] = rgb[1] = rgb[2] = 30;  // text
          } else {
            rgb[0] = static_cast<uint8_t>(20 + x * 40 / w),
            rgb[1] = static_cast<uint8_t>(60 + y * 90 / h);
          }
          break;
        case Content::Flat: break;
      }
      p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0], p[3] = 0;
    }
  }
}

struct EncodeCase {
  const char* name;
  int w;
  int h;
  Content content;
};

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

const EncodeCase ENCODE_CASES[] = {
    {"OnePixel", 1, 1, Content::Noise},
    {"OneColumn", 1, 300, Content::Video},
    {"OneRow", 3000, 1, Content::Desktop},
    // 1000 is no multiple of 16, and 225 rows are 7 strips of 32 and one of
    // a single row (checked below).
    {"LastStripOneRow", 1000, 225, Content::Desktop},
    {"NoiseStrips", 800, 600, Content::Noise},
    {"VideoStrips", 800, 600, Content::Video},
    {"DesktopStrips", 800, 600, Content::Desktop},
    {"FlatStrips", 640, 480, Content::Flat},
};

class PngEncodeTest : public PngTest, public ::testing::WithParamInterface<EncodeCase> {};

// The stream decodes, with libpng and with the inspector's strict decoder,
// to the source pixels; its rows are filtered exactly as libpng filters
// them at its defaults; and it is the same on 1, 2, 3 and 4 threads.
TEST_P(PngEncodeTest, SamePixelsAndSameFilteredRowsAsLibpngOnAnyThreadCount) {
  const EncodeCase& c = GetParam();
  VScreenshot shot(c.w, c.h);
  Paint(shot, c.content);
  const VRect all = {0, 0, c.w, c.h};
  std::vector<uint8_t> streams[4];
  const int threadCounts[4] = {4, 3, 2, 1};
  for (int i = 0; i < 4; ++i) {
    VPngEncoder encoder(threadCounts[i]);
    const VByteBuffer* png = Png(encoder, shot.dib, nullptr);
    ExpectStreamShows(png, shot, all);
    ASSERT_NE(png, nullptr);
    streams[i].assign(png->data, png->data + png->length);
  }
  for (int i = 1; i < 4; ++i) {
    EXPECT_TRUE(streams[i] == streams[0]) << threadCounts[i] << " threads differ from 4";
  }

  const std::vector<uint8_t> expected = ExpectedRgb(shot, all);
  vcs::PngInfo info;
  std::vector<uint8_t> decoded;
  std::string error;
  EXPECT_TRUE(vcs::DecodePng(streams[0].data(), streams[0].size(), &info, &decoded, &error))
      << error;
  EXPECT_TRUE(decoded == expected) << "the inspector's decoder sees other pixels";

  const std::vector<uint8_t> reference = LibpngDefaults(expected, c.w, c.h);
  const size_t filteredBytes = static_cast<size_t>(c.h) * (3 * static_cast<size_t>(c.w) + 1);
  std::vector<uint8_t> ours, libpngs;
  ASSERT_TRUE(InflateImageData(streams[0].data(), streams[0].size(), filteredBytes, ours));
  ASSERT_TRUE(InflateImageData(reference.data(), reference.size(), filteredBytes, libpngs));
  ASSERT_EQ(ours.size(), filteredBytes);
  EXPECT_TRUE(ours == libpngs) << "rows filtered otherwise than by libpng";
  // Within 1.05 times the bytes of libpng's defaults, and a few dozen bytes
  // for each strip's own block headers, which show only on images that
  // compress to next to nothing.
  const size_t strips =
      (c.h + VPngEncoder::StripRows(c.w, c.h) - 1) / VPngEncoder::StripRows(c.w, c.h);
  EXPECT_LE(streams[0].size(), reference.size() * 105 / 100 + 32 * strips);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Images, PngEncodeTest, ::testing::ValuesIn(ENCODE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngStripsTest, LayoutOfTheEncodeCases) {
  EXPECT_EQ(VPngEncoder::StripRows(1000, 225), 32);   // 225 = 7 × 32 + 1
  EXPECT_EQ(VPngEncoder::StripRows(1, 300), 300);     // too few bytes for two strips
  EXPECT_EQ(VPngEncoder::StripRows(800, 600), 32);    // nineteen strips, of 32 rows at least
  EXPECT_EQ(VPngEncoder::StripRows(1920, 1080), 34);  // thirty-two strips
  EXPECT_EQ(VPngEncoder::StripRows(3840, 2160), 68);  // thirty-two strips
  EXPECT_EQ(VPngEncoder::StripRows(200, 20), 20);     // a key-click rectangle: one strip
}

// The streams of the benchmark frames, as fingerprints (length, CRC-32 of
// the whole stream): a change to how the encoder is built must leave them
// as they are, and a change to what it writes shows here first. (Sixteen
// strips, without stored blocks, Huffman codes or matches into the strip
// before, wrote: desktop 228013 bytes, noise 6223928, video 2941151,
// half-flat 1660762, texture 3043268, small desktop 9323. Each strip past
// sixteen costs its run-length or stored blocks a few bytes where it ends;
// the level-6 strips' matches into the strip before take more back.)
struct GoldenCase {
  const char* name;
  void (*paint)(BITMAPINFOHEADER* dib);
  int w;
  int h;
  uint32_t length;
  uint32_t crc;
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class PngGoldenTest : public PngTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(PngGoldenTest, BenchmarkFrameStreamIsTheKnownOne) {
  const GoldenCase& c = GetParam();
  VScreenshot shot(c.w, c.h);
  c.paint(shot.dib);
  for (int threads : {1, 2, 3, 4}) {
    VPngEncoder own(threads);
    const VByteBuffer* png = Png(own, shot.dib, nullptr);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->length, c.length) << threads << " threads";
    EXPECT_EQ(static_cast<uint32_t>(crc32(0, png->data, png->length)), c.crc)
        << std::hex << threads << " threads";
  }
  // The pictures themselves, through libpng and through the inspector's
  // strict decoder.
  VPngEncoder own(4);
  const VByteBuffer* png = Png(own, shot.dib, nullptr);
  ExpectStreamShows(png, shot, VRect{0, 0, c.w, c.h});
  vcs::PngInfo info;
  std::vector<uint8_t> decoded;
  std::string error;
  ASSERT_TRUE(vcs::DecodePng(png->data, png->length, &info, &decoded, &error)) << error;
  EXPECT_TRUE(decoded == ExpectedRgb(shot, VRect{0, 0, c.w, c.h}));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PngGoldenTest,
    ::testing::Values(GoldenCase{"Desktop", PaintDesktop, 1920, 1080, 227597, 0x2CB75E99},
                      GoldenCase{"Noise",
                                 [](BITMAPINFOHEADER* dib) { PaintNoise(dib, 0x9E3779B9u); }, 1920,
                                 1080, 6222423, 0x5A1AE38E},
                      GoldenCase{"Video", [](BITMAPINFOHEADER* dib) { PaintVideoBands(dib, 17); },
                                 1920, 1080, 2930380, 0xBF3AF3F3},
                      GoldenCase{"HalfFlat", [](BITMAPINFOHEADER* dib) { PaintHalfFlat(dib, 17); },
                                 1920, 1080, 1669587, 0xCD0A17D2},
                      GoldenCase{"Texture", PaintTexture, 1920, 1080, 3043294, 0xD584E00C},
                      GoldenCase{"SmallDesktop", PaintDesktop, 333, 250, 9203, 0x919A7A37}),
    [](const auto& info) { return std::string(info.param.name); });

struct StrategyCase {
  const char* name;
  VFilterStats stats;  // bytes, zeros, score, bytes in runs
  VDeflateChoice choice;
};

void PrintTo(const StrategyCase& c, std::ostream* out) { *out << c.name; }

class PngStrategyTest : public ::testing::TestWithParam<StrategyCase> {};

TEST_P(PngStrategyTest, EachStripTakesTheDeflateItsFilteredRowsAskFor) {
  EXPECT_EQ(ChooseDeflate(GetParam().stats), GetParam().choice);
  EXPECT_EQ(PrefersRunLengths(GetParam().stats), GetParam().choice != VDeflateChoice::LEVEL6);
}

// The benchmark frames' strips (per 1000 bytes), then each boundary.
INSTANTIATE_TEST_SUITE_P(
    Rule, PngStrategyTest,
    ::testing::Values(
        StrategyCase{"Noise", {1000, 4, 63500, 0}, VDeflateChoice::STORED},
        StrategyCase{"Video", {1000, 120, 2700, 2}, VDeflateChoice::HUFFMAN_ONLY},
        StrategyCase{"Texture", {1000, 108, 2900, 15}, VDeflateChoice::RUN_LENGTHS},
        StrategyCase{"HalfFlat", {1000, 517, 1500, 450}, VDeflateChoice::RUN_LENGTHS},
        StrategyCase{"Desktop", {1000, 768, 5600, 640}, VDeflateChoice::LEVEL6},
        StrategyCase{"TwoThirdsZeros", {3000, 2000, 0, 0}, VDeflateChoice::LEVEL6},
        StrategyCase{
            "JustUnderTwoThirdsZeros", {3000, 1999, 3000, 1900}, VDeflateChoice::RUN_LENGTHS},
        StrategyCase{
            "FortyPercentZerosInLongRuns", {1000, 400, 3000, 390}, VDeflateChoice::RUN_LENGTHS},
        StrategyCase{"QuarterZerosNoRuns", {1000, 250, 3000, 0}, VDeflateChoice::RUN_LENGTHS},
        StrategyCase{"JustUnderAQuarterZeros", {1000, 249, 3000, 0}, VDeflateChoice::HUFFMAN_ONLY},
        StrategyCase{"RunsAtOneIn128", {1280, 100, 3000, 10}, VDeflateChoice::RUN_LENGTHS},
        StrategyCase{"RunsJustUnderOneIn128", {1280, 100, 3000, 9}, VDeflateChoice::HUFFMAN_ONLY},
        StrategyCase{"MeanScore48", {1000, 4, 48000, 0}, VDeflateChoice::STORED},
        StrategyCase{"MeanScoreJustUnder48", {1000, 4, 47999, 0}, VDeflateChoice::HUFFMAN_ONLY},
        StrategyCase{"NoiseWithRuns", {1000, 4, 60000, 10}, VDeflateChoice::RUN_LENGTHS},
        StrategyCase{"Empty", {0, 0, 0, 0}, VDeflateChoice::LEVEL6}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows of which 40 % are one flat colour, in long runs, and the rest video
// under noise: Huffman codes alone would spend a bit or more on each zero
// that run lengths take for nearly nothing. The stream is no larger than
// the same filtered bytes deflated with run lengths in one stream.
TEST_F(PngTest, AStripOfFortyPercentZerosInLongRunsDoesNotGrow) {
  VScreenshot shot(800, 600);
  Paint(shot, Content::Video);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      if (x % 200 < 80) memcpy(DibRow(shot.dib, y) + 4 * x, "\x10\x20\x30\x00", 4);
    }
  }
  VPngEncoder own(4);
  const VByteBuffer* png = Png(own, shot.dib, nullptr);
  ASSERT_NE(png, nullptr);
  const size_t filteredBytes = 600 * (800 * 3 + 1);
  std::vector<uint8_t> filtered;
  ASSERT_TRUE(InflateImageData(png->data, png->length, filteredBytes, filtered));
  ASSERT_EQ(filtered.size(), filteredBytes);
  size_t zeros = 0;
  for (uint8_t b : filtered) zeros += b == 0;
  ASSERT_GT(zeros, filteredBytes * 40 / 100) << "the picture has fewer zeros than meant";
  ASSERT_LT(zeros, filteredBytes * 55 / 100);

  z_stream z = {};
  ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE), Z_OK);
  std::vector<uint8_t> out(filteredBytes * 2);
  z.next_in = filtered.data();
  z.avail_in = static_cast<uInt>(filtered.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  const size_t runLengths = out.size() - z.avail_out;
  deflateEnd(&z);
  std::vector<Chunk> chunks;
  ASSERT_TRUE(SplitChunks(png->data, png->length, chunks));
  const size_t strips =
      (600 + VPngEncoder::StripRows(800, 600) - 1) / VPngEncoder::StripRows(800, 600);
  EXPECT_LE(chunks[1].data.size(), runLengths + 6 + 32 * strips);
}

// Sparse dots on black, the same 20 rows over and over, 300 pixels wide: a
// strip's worth of rows (73) is one strip, twice that two. Taking the
// window before it, the second strip matches from its first byte on, and
// costs a fraction of the first; starting empty, it would cost as much.
TEST_F(PngTest, ALevelSixStripMatchesIntoTheStripBeforeIt) {
  const int w = 300, period = 20;
  ASSERT_EQ(VPngEncoder::StripRows(w, 146), 73);
  std::mt19937 random(5);
  // Dots of random colours: few of their bytes' triples recur by chance,
  // so deflate's search finds the repeats however far back they are.
  std::vector<uint32_t> dots(static_cast<size_t>(w) * period);
  for (uint32_t& dot : dots) dot = random() % 10 == 0 ? random() & 0xFFFFFF : 0;
  size_t lengths[2] = {0, 0};
  for (int strips = 1; strips <= 2; ++strips) {
    const int h = 73 * strips;
    VScreenshot shot(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        memcpy(DibRow(shot.dib, y) + 4 * x, &dots[static_cast<size_t>(y % period) * w + x], 4);
      }
    }
    VPngEncoder own(2);
    const VByteBuffer* png = Png(own, shot.dib, nullptr);
    ExpectStreamShows(png, shot, VRect{0, 0, w, h});
    ASSERT_NE(png, nullptr);
    std::vector<Chunk> chunks;
    ASSERT_TRUE(SplitChunks(png->data, png->length, chunks));
    EXPECT_EQ(chunks[1].data[1], 0x9C) << "every strip at level 6";
    lengths[strips - 1] = png->length;
  }
  EXPECT_LT(lengths[1] - lengths[0], lengths[0] / 2)
      << "one strip " << lengths[0] << " bytes, two " << lengths[1];
}

// Noise goes out in stored blocks: never more than its filtered bytes and
// the blocks' own five-byte headers.
TEST_F(PngTest, NoiseIsStoredAsItIs) {
  VScreenshot shot(800, 600);
  Paint(shot, Content::Noise);
  VPngEncoder own(4);
  const VByteBuffer* png = Png(own, shot.dib, nullptr);
  ASSERT_NE(png, nullptr);
  std::vector<Chunk> chunks;
  ASSERT_TRUE(SplitChunks(png->data, png->length, chunks));
  const size_t filteredBytes = 600 * (800 * 3 + 1);
  const size_t strips =
      (600 + VPngEncoder::StripRows(800, 600) - 1) / VPngEncoder::StripRows(800, 600);
  EXPECT_LE(chunks[1].data.size(),
            2 + filteredBytes + 5 * (filteredBytes / 65535 + 2 * strips) + 4);
}

// The zlib header's level field tells the strategies apart: "fastest" once
// any strip took another than level 6, "default" when every strip took it.
TEST_F(PngTest, NoiseAndVideoTakeAFastDeflateDesktopAndFlatLevelSix) {
  const struct {
    Content content;
    uint8_t flags;
  } cases[] = {{Content::Noise, 0x01},
               {Content::Video, 0x01},
               {Content::Desktop, 0x9C},
               {Content::Flat, 0x9C}};
  for (const auto& c : cases) {
    VScreenshot shot(800, 600);
    Paint(shot, c.content);
    VPngEncoder own(2);
    const VByteBuffer* png = Png(own, shot.dib, nullptr);
    ASSERT_NE(png, nullptr);
    std::vector<Chunk> chunks;
    ASSERT_TRUE(SplitChunks(png->data, png->length, chunks));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].data[0], 0x78);
    EXPECT_EQ(chunks[1].data[1], c.flags) << static_cast<int>(c.content);
  }
}

// The "give up?" question, answered by a count of the times it was asked:
// yes from the nth on. The encoder's threads ask it at once.
std::atomic<int> askedSoFar{0};
std::atomic<int> yesFrom{1};

bool GiveUpFromTheNth() { return ++askedSoFar >= yesFrom.load(); }

struct GiveUpCase {
  const char* name;
  int threads;
  int yesFrom;  // 1: already before the first strip
};

void PrintTo(const GiveUpCase& c, std::ostream* out) { *out << c.name; }

class PngGiveUpTest : public PngTest, public ::testing::WithParamInterface<GiveUpCase> {};

// A yes before or between the strips gives the image up whole, without an
// error, and the encoder works again once the answer is no. A one-strip
// image is not asked: the capturer asks before it encodes.
TEST_P(PngGiveUpTest, AYesBeforeTheLastStripGivesTheImageUp) {
  VScreenshot shot(800, 600);
  Paint(shot, Content::Noise);
  const VRect small = {0, 0, 200, 20};
  VPngEncoder own(GetParam().threads);
  askedSoFar = 0;
  yesFrom = GetParam().yesFrom;
  EXPECT_EQ(own.Encode(shot.dib, nullptr, GiveUpFromTheNth), VPngResult::GIVEN_UP);
  EXPECT_GE(askedSoFar.load(), GetParam().yesFrom);
  EXPECT_EQ(own.Stream()->length, 0u) << "no part of the image is left";
  ExpectStreamShows(Png(own, shot.dib, &small, GiveUpFromTheNth), shot, small);
  yesFrom = 1 << 30;
  ExpectStreamShows(Png(own, shot.dib, nullptr, GiveUpFromTheNth), shot, VRect{0, 0, 800, 600});
  for (const auto& line : log.Lines())
    EXPECT_NE(line.level, capture::test::Level::Error) << line.text;
  EXPECT_THAT(log.Lines(),
              HasDebug(GetParam().yesFrom == 1 ? "VPngEncoder::Encode given up before the strips"
                                               : "VPngEncoder::Encode given up between strips"));
}

// 800 × 600 is 16 strips: asked once before them, then before each strip.
INSTANTIATE_TEST_SUITE_P(Answers, PngGiveUpTest,
                         ::testing::Values(GiveUpCase{"BeforeTheStripsOneThread", 1, 1},
                                           GiveUpCase{"BeforeTheStripsFourThreads", 4, 1},
                                           GiveUpCase{"AtTheSecondStripOneThread", 1, 3},
                                           GiveUpCase{"BeforeTheLastStripOneThread", 1, 17},
                                           GiveUpCase{"BetweenStripsFourThreads", 4, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- memory ----

// The process's peak resident size so far, in bytes; 0 where it cannot be
// read. ResetPeak makes the peak the present size.
size_t PeakResident() {
  FILE* status = fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  size_t kib = 0;
  while (fgets(line, sizeof line, status)) {
    if (sscanf(line, "VmHWM: %zu kB", &kib) == 1) break;
  }
  fclose(status);
  return kib * 1024;
}

bool ResetPeak() {
  FILE* refs = fopen("/proc/self/clear_refs", "w");
  if (!refs) return false;
  const bool written = fputs("5", refs) >= 0;
  return fclose(refs) == 0 && written;
}

struct MemoryCase {
  const char* name;
  int w;
  int h;
  size_t limit;  // bytes of peak resident size that three encodes may add
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

class PngMemoryTest : public ::testing::TestWithParam<MemoryCase> {};

// The encoder holds one copy of an image: its PNG buffer, and per thread
// the rows of the strip in hand. Noise is the largest stream there is.
TEST_P(PngMemoryTest, ThreeEncodesOfNoiseAddAtMostOneCopy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the encoder's";
#endif
  const MemoryCase& c = GetParam();
  VScreenshot shot(c.w, c.h);
  PaintNoise(shot.dib, 0x9E3779B9u);
  ASSERT_TRUE(ResetPeak());
  const size_t before = PeakResident();
  ASSERT_GT(before, 0u);
  {
    VPngEncoder own(4);
    for (int i = 0; i < 3; ++i) ASSERT_NE(Png(own, shot.dib, nullptr), nullptr);
  }
  const size_t added = PeakResident() - before;
  printf("peak resident size added at %dx%d: %.1f MiB\n", c.w, c.h, added / 1048576.0);
  EXPECT_LE(added, c.limit);
}

// The encoder before this one added 25.9 and 97 MiB; the one-thread encoder
// before that 12.6 and 49.
INSTANTIATE_TEST_SUITE_P(Sizes, PngMemoryTest,
                         ::testing::Values(MemoryCase{"FullHd", 1920, 1080, 14u << 20},
                                           MemoryCase{"FourK", 3840, 2160, 54u << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures ----

struct BadRect {
  const char* name;
  VRect rect;
};

void PrintTo(const BadRect& c, std::ostream* out) { *out << c.name; }

class PngBadRectTest : public PngTest, public ::testing::WithParamInterface<BadRect> {};

TEST_P(PngBadRectTest, RectangleOutsideTheImageIsRefused) {
  VScreenshot shot(37, 23);
  EXPECT_EQ(Png(encoder, shot.dib, &GetParam().rect), nullptr);
  EXPECT_THAT(log.Lines(), HasError("VPngEncoder::Encode rectangle outside the image"));
  ExpectStreamShows(Png(encoder, shot.dib, nullptr), shot, VRect{0, 0, 37, 23});
}

INSTANTIATE_TEST_SUITE_P(Rects, PngBadRectTest,
                         ::testing::Values(BadRect{"NegativeX", {-1, 0, 5, 5}},
                                           BadRect{"NegativeY", {0, -1, 5, 5}},
                                           BadRect{"PastTheRight", {33, 0, 5, 5}},
                                           BadRect{"PastTheBottom", {0, 19, 5, 5}},
                                           BadRect{"NegativeWidth", {4, 4, -2, 5}},
                                           BadRect{"HugeHeight", {0, 1, 1, 0x7FFFFFFF}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A zero-width image is an error inside libpng: it must come back as a
// failure, with libpng's structures gone and the encoder still usable.
TEST_F(PngTest, LibpngErrorReturnsNoneAndTheEncoderCarriesOn) {
  VScreenshot shot(37, 23);
  FillRandom(shot, 51);
  const VRect empties[] = {{4, 4, 0, 3}, {4, 4, 3, 0}};
  for (const VRect& empty : empties) {
    // Each case on its own: the line is not a repeat of the case before.
    VLogger::AllRepeats();
    log.Clear();
    EXPECT_EQ(Png(encoder, shot.dib, &empty), nullptr);
    EXPECT_THAT(log.Lines(), HasLineContaining("VPngEncoder::Encode PNG error: "));
  }
  ExpectStreamShows(Png(encoder, shot.dib, nullptr), shot, VRect{0, 0, 37, 23});
}

// Every failable call of a fresh encoder's first image of many strips, in
// turn: the PNG buffer, libpng's structures, the threads' tools and streams,
// the threads themselves, each strip's deflate. Each ends as a logged failure or, where the
// encoder can do without (a helper thread, the pool), as the same stream
// on fewer threads; the next image is whole either way.
struct FreshFault {
  const char* name;
  vdesk::Fault fault;
  bool someWritten;  // some failures leave the image written on fewer threads
  bool someFailed;
  // What the image shows: level 6 deflates a desktop's strips, where video
  // takes the encoder's own Huffman blocks.
  Content content = Content::Video;
};

void PrintTo(const FreshFault& c, std::ostream* out) { *out << c.name; }

class PngFreshFaultTest : public PngTest, public ::testing::WithParamInterface<FreshFault> {};

TEST_P(PngFreshFaultTest, EachFailedCallOfTheFirstImageEndsCleanly) {
  VScreenshot shot(400, 600);
  Paint(shot, GetParam().content);
  std::vector<uint8_t> clean;
  {
    VPngEncoder own(4);
    const VByteBuffer* png = Png(own, shot.dib, nullptr);
    ASSERT_NE(png, nullptr);
    clean.assign(png->data, png->data + png->length);
  }
  int written = 0, failed = 0;
  for (int skip = 0; skip < 1000; ++skip) {
    VPngEncoder own(4);
    log.Clear();
    VLogger::AllRepeats();
    vdesk::FailNext(GetParam().fault, 1, skip);
    const VPngResult result = own.Encode(shot.dib, nullptr);
    const bool injected = vdesk::FailedCount(GetParam().fault) > 0;
    vdesk::ClearFault(GetParam().fault);
    if (!injected) break;
    SCOPED_TRACE(testing::Message() << "call " << skip << " failed");
    ASSERT_NE(result, VPngResult::GIVEN_UP);
    if (result == VPngResult::WRITTEN) {
      ++written;
      EXPECT_TRUE(std::vector<uint8_t>(own.Stream()->data,
                                       own.Stream()->data + own.Stream()->length) == clean);
    } else {
      ++failed;
      bool reason = false;
      for (const auto& line : log.Lines()) reason |= line.level == capture::test::Level::Error;
      EXPECT_TRUE(reason) << "a failure without an error line";
    }
    const VByteBuffer* next = Png(own, shot.dib, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(std::vector<uint8_t>(next->data, next->data + next->length) == clean);
  }
  EXPECT_EQ(written > 0, GetParam().someWritten) << written;
  EXPECT_EQ(failed > 0, GetParam().someFailed) << failed;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PngFreshFaultTest,
    ::testing::Values(FreshFault{"HeapAlloc", vdesk::Fault::HeapAlloc, false, true},
                      FreshFault{"NewNothrow", vdesk::Fault::NewNothrow, true, true},
                      FreshFault{"CreateThread", vdesk::Fault::CreateThread, true, false},
                      FreshFault{"Deflate", vdesk::Fault::Deflate, false, true, Content::Desktop}),
    [](const auto& info) { return std::string(info.param.name); });

size_t HeapInUse() { return mallinfo2().uordblks; }

// libpng takes its memory from the process heap too: once the encoder has
// its buffers, failing each allocation of an image in turn reaches libpng's
// structures, every one a clean failure that leaks nothing.
TEST_F(PngTest, EveryAllocationFailureInsideLibpngIsACleanFailure) {
  VScreenshot shot(300, 200);
  FillRandom(shot, 71);  // large enough that the output buffer must grow too
  ASSERT_NE(Png(encoder, shot.dib, nullptr), nullptr);

  auto sweep = [&]() {
    int failures = 0;
    for (int skip = 0; skip < 1000; ++skip) {
      vdesk::FailNext(vdesk::Fault::HeapAlloc, 1, skip);
      const VByteBuffer* png = Png(encoder, shot.dib, nullptr);
      const bool injected = vdesk::FailedCount(vdesk::Fault::HeapAlloc) > 0;
      vdesk::ClearFault(vdesk::Fault::HeapAlloc);
      if (!injected) {
        ExpectStreamShows(png, shot, VRect{0, 0, 300, 200});
        return failures;
      }
      EXPECT_EQ(png, nullptr) << "skip " << skip;
      ++failures;
    }
    ADD_FAILURE() << "the sweep never reached a successful encode";
    return failures;
  };

  const int failures = sweep();
  EXPECT_GE(failures, 2);
  EXPECT_THAT(log.Lines(), HasError("VPngEncoder::Encode Unable to allocate png write struct"));
  EXPECT_THAT(log.Lines(), HasError("VPngEncoder::Encode Unable to allocate png info struct"));

  // Leaving libpng's structures behind costs kilobytes per failed encode, so
  // fifty sweeps would show several megabytes; a clean run moves by kilobytes
  // (the JVM mallocs a little on its own meanwhile).
  const size_t before = HeapInUse();
  for (int i = 0; i < 50; ++i) sweep();
  EXPECT_LT(HeapInUse(), before + (1u << 20));
}

// ---- output buffer ----

struct GrowthCase {
  const char* name;
  uint32_t filled;
  uint32_t appended;
  uint32_t capacity;  // after the append
};

void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.name; }

class ByteBufferGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(ByteBufferGrowthTest, DoublesOrGrowsToFit) {
  const GrowthCase& c = GetParam();
  VByteBuffer buffer(102400);
  ASSERT_NE(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 102400u);
  EXPECT_EQ(buffer.length, 0u);
  std::vector<uint8_t> bytes(static_cast<size_t>(c.filled) + c.appended);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);

  ASSERT_TRUE(buffer.Append(bytes.data(), c.filled));
  ASSERT_TRUE(buffer.Append(bytes.data() + c.filled, c.appended));
  EXPECT_EQ(buffer.capacity, c.capacity);
  EXPECT_EQ(buffer.length, c.filled + c.appended);
  EXPECT_EQ(memcmp(buffer.data, bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteBufferGrowthTest,
                         ::testing::Values(GrowthCase{"OneByteOntoAFullBuffer", 102400, 1, 204800},
                                           GrowthCase{"LargeAppendWithinDouble", 0, 200000, 204800},
                                           GrowthCase{"AppendBeyondDoubleJustFits", 0, 300000,
                                                      300000},
                                           GrowthCase{"ExactFitDoesNotGrow", 100000, 2400, 102400},
                                           GrowthCase{"DoubleIsEnough", 100000, 53600, 204800},
                                           GrowthCase{"OneMoreThanDouble", 100000, 104801, 204801},
                                           GrowthCase{"NothingAppended", 5, 0, 102400}),
                         [](const auto& info) { return std::string(info.param.name); });

// libpng hands the stream over in small pieces: a stream of screen size is
// moved to a larger block only a few times, and arrives whole.
TEST(ByteBufferTest, SmallAppendsUpToAScreenSizedStreamMoveItOnlyAFewTimes) {
  VByteBuffer buffer(102400);
  std::vector<uint8_t> chunk(8192);
  const uint32_t total = 11u << 20;
  int moves = 0;
  const uint8_t* block = buffer.data;
  for (uint32_t written = 0; written < total; written += static_cast<uint32_t>(chunk.size())) {
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>((written + i) * 13);
    ASSERT_TRUE(buffer.Append(chunk.data(), static_cast<uint32_t>(chunk.size())));
    if (buffer.data != block) ++moves;
    block = buffer.data;
  }
  EXPECT_LE(moves, 7);
  ASSERT_EQ(buffer.length, total);
  for (uint32_t i = 0; i < total; i += 4099)
    ASSERT_EQ(buffer.data[i], static_cast<uint8_t>(i * 13)) << i;
}

TEST(ByteBufferTest, FailedGrowthKeepsTheBufferAsItWas) {
  VByteBuffer buffer(16);
  const uint8_t bytes[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  ASSERT_TRUE(buffer.Append(bytes, 16));
  uint8_t* const block = buffer.data;
  vdesk::FailNext(vdesk::Fault::HeapAlloc);
  EXPECT_FALSE(buffer.Append(bytes + 16, 1));
  vdesk::ClearFaults();
  EXPECT_EQ(buffer.data, block);
  EXPECT_EQ(buffer.capacity, 16u);
  EXPECT_EQ(buffer.length, 16u);
  EXPECT_EQ(memcmp(buffer.data, bytes, 16), 0);

  // A count that would wrap 32-bit sums is refused, not mistaken for a fit.
  EXPECT_FALSE(buffer.Append(bytes, 0xFFFFFFF8u));
  EXPECT_EQ(buffer.length, 16u);
}

TEST(ByteBufferTest, FailedFirstBlockLeavesAnEmptyBuffer) {
  vdesk::FailNext(vdesk::Fault::HeapAlloc);
  VByteBuffer buffer(102400);
  vdesk::ClearFaults();
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 0u);
  EXPECT_EQ(buffer.length, 0u);
}

// ---- conversion kernels ----

// Every kernel this processor runs gives the plain rule's bytes, for every
// width up to past four vector steps, from and to any byte alignment, and
// writes nothing outside its 3 x pixels bytes.
TEST(RgbKernelTest, EveryKernelMatchesThePlainRule) {
  const VRowKernel* kernels = nullptr;
  const int count = RgbRowKernels(&kernels);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(kernels[0].name, "plain");
  std::mt19937 random(99);
  std::vector<uint8_t> src(4 * 67 + 16);
  for (uint8_t& b : src) b = static_cast<uint8_t>(random());
  const uint8_t GUARD = 0xA5;
  for (int k = 0; k < count; ++k) {
    for (int pixels = 0; pixels <= 67; ++pixels) {
      for (int srcShift = 0; srcShift < 4; ++srcShift) {
        for (int dstShift = 0; dstShift < 4; ++dstShift) {
          std::vector<uint8_t> expected(3 * 67 + 16, GUARD), actual(3 * 67 + 16, GUARD);
          ConvertBgrxRowToRgbPlain(src.data() + srcShift, expected.data() + dstShift, pixels);
          kernels[k].convert(src.data() + srcShift, actual.data() + dstShift, pixels);
          ASSERT_TRUE(actual == expected) << kernels[k].name << " pixels " << pixels << " shifts "
                                          << srcShift << "/" << dstShift;
        }
      }
    }
  }
  const uint8_t one[4] = {10, 20, 30, 40};
  uint8_t out[3] = {0, 0, 0};
  ConvertBgrxRowToRgb(one, out, 1);
  EXPECT_THAT(out, ElementsAre(30, 20, 10));
}

// ---- row filters ----

enum class RowKind { Random, FewValues, Gradient, Flat, SameAsAbove };

struct FilterRowCase {
  const char* name;
  RowKind kind;
};

void PrintTo(const FilterRowCase& c, std::ostream* out) { *out << c.name; }

void FillRows(RowKind kind, std::mt19937& random, std::vector<uint8_t>& prev,
              std::vector<uint8_t>& row) {
  // 0, 1, 127, 128, 129 and 255 put the Paeth distances at their extremes
  // and make ties between filters common.
  static const uint8_t EXTREMES[] = {0, 1, 127, 128, 129, 255};
  for (size_t i = 0; i < row.size(); ++i) {
    switch (kind) {
      case RowKind::Random:
        prev[i] = static_cast<uint8_t>(random());
        row[i] = static_cast<uint8_t>(random());
        break;
      case RowKind::FewValues:
        prev[i] = EXTREMES[random() % 6];
        row[i] = EXTREMES[random() % 6];
        break;
      case RowKind::Gradient:
        prev[i] = static_cast<uint8_t>(i * 7 / 3);
        row[i] = static_cast<uint8_t>(i * 7 / 3 + i % 3 + 5);
        break;
      case RowKind::Flat:
        prev[i] = static_cast<uint8_t>(40 + i % 3);
        row[i] = static_cast<uint8_t>(200 + i % 3);
        break;
      case RowKind::SameAsAbove: prev[i] = row[i] = static_cast<uint8_t>(random()); break;
    }
  }
}

class FilterKernelTest : public ::testing::TestWithParam<FilterRowCase> {};

// Every kernel this processor runs writes the plain rule's filter type and
// bytes and adds the same figures to the statistics, for rows from one pixel
// to past several vector steps and a screen's width, with and without a row
// above, and writes nothing past the row's bytes + 1.
TEST_P(FilterKernelTest, EveryKernelFiltersAsThePlainRule) {
  const VFilterKernel* kernels = nullptr;
  const int count = PngFilterKernels(&kernels);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(kernels[0].name, "plain");
  std::mt19937 random(7);
  const uint8_t GUARD = 0xA5;
  std::vector<size_t> widths;
  for (size_t pixels = 1; pixels <= 40; ++pixels) widths.push_back(pixels);
  widths.push_back(1920);
  for (size_t pixels : widths) {
    const size_t bytes = 3 * pixels;
    std::vector<uint8_t> prev(bytes), row(bytes);
    FillRows(GetParam().kind, random, prev, row);
    for (bool first : {false, true}) {
      std::vector<uint8_t> expected(bytes + 2, GUARD), scratch(5 * bytes);
      VFilterStats plainStats = {0, 0, 0, 0};
      const int plainType = kernels[0].filter(row.data(), first ? nullptr : prev.data(), bytes,
                                              expected.data(), scratch.data(), &plainStats);
      for (int k = 1; k < count; ++k) {
        std::vector<uint8_t> actual(bytes + 2, GUARD);
        VFilterStats stats = {0, 0, 0, 0};
        const int type = kernels[k].filter(row.data(), first ? nullptr : prev.data(), bytes,
                                           actual.data(), scratch.data(), &stats);
        const std::string where = std::string(kernels[k].name) + ", " + std::to_string(pixels) +
                                  " pixels" + (first ? ", first row" : "");
        EXPECT_EQ(type, plainType) << where;
        EXPECT_TRUE(actual == expected) << where;
        EXPECT_EQ(stats.bytes, plainStats.bytes) << where;
        EXPECT_EQ(stats.zeros, plainStats.zeros) << where;
        EXPECT_EQ(stats.score, plainStats.score) << where;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FilterKernelTest,
                         ::testing::Values(FilterRowCase{"Random", RowKind::Random},
                                           FilterRowCase{"FewValues", RowKind::FewValues},
                                           FilterRowCase{"Gradient", RowKind::Gradient},
                                           FilterRowCase{"Flat", RowKind::Flat},
                                           FilterRowCase{"SameAsAbove", RowKind::SameAsAbove}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
