// The strips' Adler-32 against zlib's adler32: every kernel this processor
// runs, over lengths about each vector step and each reduction block, the
// contents with the largest sums, start values near the modulus and
// pointers of every alignment, and a checksum continued across two calls.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "recording/VAdler32.h"

namespace {

enum class Fill { Zeros, Ones, Random, Ramp };
const char* const FILL_NAMES[] = {"0x00", "0xFF", "random", "ramp"};

// All 0xFF gives every sum its largest value: a lane that can overflow does.
std::vector<uint8_t> Make(Fill fill, size_t n) {
  std::mt19937 random(0x5EED);
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) {
    switch (fill) {
      case Fill::Zeros: d[i] = 0; break;
      case Fill::Ones: d[i] = 0xFF; break;
      case Fill::Random: d[i] = static_cast<uint8_t>(random()); break;
      case Fill::Ramp: d[i] = static_cast<uint8_t>(i); break;
    }
  }
  return d;
}

uint32_t Zlib(uint32_t adler, const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(adler32(adler, data, static_cast<uInt>(length)));
}

std::vector<VAdlerKernel> AllKernels() {
  const VAdlerKernel* kernels = nullptr;
  const int count = Adler32Kernels(&kernels);
  return std::vector<VAdlerKernel>(kernels, kernels + count);
}

// The lengths where a kernel can go wrong: vector steps and their tails,
// zlib's NMAX, the kernel's own block and two of them.
std::vector<size_t> LengthsFor(const VAdlerKernel& kernel) {
  std::vector<size_t> lengths = {0,  1,  2,    15,   16,   17,   31,   32,    33,    63,
                                 64, 65, 5551, 5552, 5553, 5568, 5569, 11104, 11105, (1 << 20) + 7};
  for (size_t around : {kernel.block, 2 * kernel.block}) {
    lengths.push_back(around - 1);
    lengths.push_back(around);
    lengths.push_back(around + 1);
  }
  return lengths;
}

// 0xFFF0FFF0 puts s1 and s2 at 65520, one below the modulus. The last two
// are no checksum zlib makes, but its answers for them are matched too: one
// zero byte after 0xFFFFFFF0 leaves s2 above the modulus.
const uint32_t STARTS[] = {1, 0, 0xFFF0FFF0u, 0xFFFFFFF0u, 0xFFFFFFFFu};

TEST(Adler32Test, EveryKernelMatchesZlib) {
  const std::vector<VAdlerKernel> kernels = AllKernels();
  ASSERT_GE(kernels.size(), 1u);
  EXPECT_STREQ(kernels[0].name, "plain");
  for (const VAdlerKernel& kernel : kernels) {
    for (int f = 0; f < 4; ++f) {
      const Fill fill = static_cast<Fill>(f);
      for (size_t length : LengthsFor(kernel)) {
        // One spare byte in front: the checksum read from offset 1 starts
        // off any alignment the allocator gives.
        const std::vector<uint8_t> buffer = Make(fill, length + 1);
        for (size_t offset : {size_t{0}, size_t{1}}) {
          const uint8_t* data = buffer.data() + offset;
          for (uint32_t start : STARTS) {
            ASSERT_EQ(kernel.adler32(start, data, length), Zlib(start, data, length))
                << kernel.name << " " << FILL_NAMES[f] << " length " << length << " offset "
                << offset << " start 0x" << std::hex << start;
          }
        }
      }
    }
  }
}

// A strip's checksum continued in a second call is the checksum of the
// whole, wherever the split falls: inside a step, at a block's end.
TEST(Adler32Test, TwoCallsGiveTheWholeChecksum) {
  const std::vector<uint8_t> all = Make(Fill::Random, 3 * 5552 + 21);
  const uint32_t whole = Zlib(1, all.data(), all.size());
  for (const VAdlerKernel& kernel : AllKernels()) {
    for (size_t split : {size_t{0}, size_t{1}, size_t{7}, size_t{16}, size_t{33}, kernel.block,
                         kernel.block + 5, all.size() - 1, all.size()}) {
      const uint32_t first = kernel.adler32(1, all.data(), split);
      EXPECT_EQ(kernel.adler32(first, all.data() + split, all.size() - split), whole)
          << kernel.name << " split at " << split;
    }
  }
}

// Adler32 runs the last kernel listed, and null data is the start value, as
// zlib's adler32(0, Z_NULL, 0) is.
TEST(Adler32Test, TheChosenKernelAndTheStartValue) {
  const std::vector<VAdlerKernel> kernels = AllKernels();
  const std::vector<uint8_t> data = Make(Fill::Random, 1000);
  EXPECT_EQ(Adler32(1, data.data(), data.size()),
            kernels.back().adler32(1, data.data(), data.size()));
  EXPECT_EQ(Adler32(1, data.data(), data.size()), Zlib(1, data.data(), data.size()));
  for (const VAdlerKernel& kernel : kernels) {
    EXPECT_EQ(kernel.adler32(0, nullptr, 0), 1u) << kernel.name;
    EXPECT_EQ(kernel.adler32(0x12345678u, nullptr, 0), Zlib(0x12345678u, nullptr, 0))
        << kernel.name;
  }
}

}  // namespace
