// Deflate blocks of literals alone, read back by zlib's own inflate: every
// kind of content, every length near a block's or a stored piece's end,
// codes that would be longer than deflate allows, and strips laid end to end.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "recording/VHuffmanBlocks.h"

namespace {

// The strips' blocks one after another, then inflated as one raw stream.
std::vector<uint8_t> Deflate(const std::vector<std::vector<uint8_t>>& strips) {
  std::vector<uint8_t> out;
  for (size_t k = 0; k < strips.size(); ++k) {
    const std::vector<uint8_t>& in = strips[k];
    std::vector<uint8_t> room(VHuffmanBlocks::Bound(in.size()) + 64, 0xA5);
    const size_t n =
        VHuffmanBlocks::Write(in.data(), in.size(), k + 1 == strips.size(), room.data());
    EXPECT_LE(n, VHuffmanBlocks::Bound(in.size())) << "strip " << k;
    for (size_t i = n; i < room.size(); ++i) {
      if (room[i] != 0xA5) {
        ADD_FAILURE() << "written past the length it returned";
        break;
      }
    }
    out.insert(out.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(n));
  }
  return out;
}

bool Inflate(const std::vector<uint8_t>& stream, size_t expected, std::vector<uint8_t>* out) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out->assign(expected + 16, 0);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  const int status = inflate(&z, Z_FINISH);
  out->resize(out->size() - z.avail_out);
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

enum class Kind { Video, Uniform, OneByte, TwoBytes, Skewed, Text };

std::vector<uint8_t> Make(Kind kind, size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = random();
    switch (kind) {
      case Kind::Video:
        d[i] = static_cast<uint8_t>((r & 7) - 3 + ((r >> 8 & 63) == 0 ? r >> 16 : 0));
        break;
      case Kind::Uniform: d[i] = static_cast<uint8_t>(r); break;
      case Kind::OneByte: d[i] = 42; break;
      case Kind::TwoBytes: d[i] = r & 1 ? 3 : 250; break;
      // Counts that halve from one byte value to the next, like powers of
      // two: a plain Huffman code of them is deeper than fifteen bits.
      case Kind::Skewed: {
        int v = 0;
        while (v < 40 && (r >> v & 1)) ++v;
        d[i] = static_cast<uint8_t>(v);
        break;
      }
      case Kind::Text: d[i] = static_cast<uint8_t>("the quick brown fox "[r % 20]); break;
    }
  }
  return d;
}

struct BlockCase {
  const char* name;
  Kind kind;
  size_t n;
  bool smaller;  // the blocks must come out smaller than the bytes
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class HuffmanBlocksTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(HuffmanBlocksTest, ZlibInflatesTheBytesBackAsTheLastStripAndAsOneBefore) {
  const BlockCase& c = GetParam();
  const std::vector<uint8_t> data = Make(c.kind, c.n, 7);
  const std::vector<uint8_t> tail = Make(Kind::Video, 1000, 8);
  std::vector<uint8_t> back;
  const std::vector<uint8_t> alone = Deflate({data});
  ASSERT_TRUE(Inflate(alone, data.size(), &back));
  EXPECT_TRUE(back == data);
  if (c.smaller) {
    EXPECT_LT(alone.size(), data.size());
  }

  // Ended with the flush's empty block, another strip's blocks follow.
  ASSERT_TRUE(Inflate(Deflate({data, tail}), data.size() + tail.size(), &back));
  std::vector<uint8_t> both = data;
  both.insert(both.end(), tail.begin(), tail.end());
  EXPECT_TRUE(back == both);
}

const size_t BLOCK = VHuffmanBlocks::BLOCK_BYTES;

INSTANTIATE_TEST_SUITE_P(
    Contents, HuffmanBlocksTest,
    ::testing::Values(BlockCase{"OneByte", Kind::Video, 1, false},
                      BlockCase{"ShortVideoGoesStored", Kind::Video, 40, false},
                      BlockCase{"Video", Kind::Video, 300000, true},
                      BlockCase{"VideoOneBlock", Kind::Video, BLOCK, true},
                      BlockCase{"VideoOneBlockAndOneByte", Kind::Video, BLOCK + 1, true},
                      BlockCase{"UniformIsStored", Kind::Uniform, 200000, false},
                      BlockCase{"UniformAtAStoredPiecesEnd", Kind::Uniform, 65535, false},
                      BlockCase{"UniformOnePastAStoredPiece", Kind::Uniform, 65536, false},
                      BlockCase{"OneValueOnly", Kind::OneByte, 100000, true},
                      BlockCase{"TwoValues", Kind::TwoBytes, 100000, true},
                      BlockCase{"CodesLimitedToFifteenBits", Kind::Skewed, 400000, true},
                      BlockCase{"Text", Kind::Text, 50000, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
