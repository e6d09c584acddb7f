#include "recording/VAdler32.h"

#include "recording/VKernelList.h"

#ifdef CAPTURE_X86_KERNELS
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace {

const uint32_t ADLER_BASE = 65521;  // the largest prime below 2^16

// zlib's NMAX: the most bytes after which s2, starting from halves below
// 2^16, still fits 32 bits.
const size_t ADLER_BLOCK = 5552;

// A vector kernel's block: whole steps of `step` bytes, within zlib's NMAX.
constexpr size_t BlockOf(size_t step) { return ADLER_BLOCK / step * step; }

}  // namespace

// zlib's own paths, quirks included: null data is the start value, and one
// byte reduces each sum by a single subtraction.
uint32_t Adler32Plain(uint32_t adler, const uint8_t* data, size_t length) {
  uint32_t s1 = adler & 0xFFFF;
  uint32_t s2 = adler >> 16;
  if (length == 1 && data != nullptr) {
    s1 += data[0];
    if (s1 >= ADLER_BASE) s1 -= ADLER_BASE;
    s2 += s1;
    if (s2 >= ADLER_BASE) s2 -= ADLER_BASE;
    return s1 | (s2 << 16);
  }
  if (data == nullptr) return 1;
  while (length > 0) {
    const size_t block = length < ADLER_BLOCK ? length : ADLER_BLOCK;
    for (size_t i = 0; i < block; ++i) {
      s1 += data[i];
      s2 += s1;
    }
    s1 %= ADLER_BASE;
    s2 %= ADLER_BASE;
    data += block;
    length -= block;
  }
  s1 %= ADLER_BASE;  // length 0: the start value's halves reduced
  s2 %= ADLER_BASE;
  return s1 | (s2 << 16);
}

#ifdef CAPTURE_X86_KERNELS
namespace {

// A block of `steps` vector steps folded into s1 and s2 (s2 unreduced).
using VBlockSums = void (*)(const uint8_t* data, size_t steps, uint32_t* s1, uint32_t* s2);

// Over a block of n bytes b[0..n) the sums grow as
//   s1 += sum b[i]        s2 += n * s1 + sum (n - i) * b[i]
// and a step of k bytes splits the weight n - i of the byte at j inside
// step t into k * (steps after t) + (k - j): the first part is k times the
// running total of s1 before each step, the second fixed weights k..1.
// Every lane holds a part of s2's growth, all terms positive, so a lane
// overflows no sooner than s2 itself: from halves up to 0xFFFF, 0xFFFF +
// 0xFFFF n + 255 n (n + 1) / 2 < 2^32 for n up to 5552 bytes, zlib's NMAX,
// which a block of the step's multiples below it keeps to (5552 for 16-byte
// steps, 5536 for 32-byte ones).
template <size_t STEP, VBlockSums SUMS>
uint32_t VectorAdler32(uint32_t adler, const uint8_t* data, size_t length) {
  if (length < STEP || data == nullptr) return Adler32Plain(adler, data, length);
  const size_t block = BlockOf(STEP);
  uint32_t s1 = adler & 0xFFFF;
  uint32_t s2 = adler >> 16;
  while (length >= STEP) {
    const size_t bytes = (length < block ? length : block) / STEP * STEP;
    SUMS(data, bytes / STEP, &s1, &s2);
    s1 %= ADLER_BASE;
    s2 %= ADLER_BASE;
    data += bytes;
    length -= bytes;
  }
  for (size_t i = 0; i < length; ++i) {
    s1 += data[i];
    s2 += s1;
  }
  return (s1 % ADLER_BASE) | ((s2 % ADLER_BASE) << 16);
}

__attribute__((target("sse2"))) inline uint32_t SumLanes(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// 16 bytes a step: psadbw sums them into s1's lanes, the bytes widened to
// 16 bits meet their weights 16..1 in pmaddwd.
__attribute__((target("sse2"))) void BlockSumsSse2(const uint8_t* data, size_t steps, uint32_t* s1,
                                                   uint32_t* s2) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sum1 = _mm_cvtsi32_si128(static_cast<int>(*s1));
  __m128i before = zero;  // s1 before each step, summed
  __m128i sum2Low = zero, sum2High = zero;
  for (size_t t = 0; t < steps; ++t) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    before = _mm_add_epi32(before, sum1);
    sum1 = _mm_add_epi32(sum1, _mm_sad_epu8(bytes, zero));
    sum2Low = _mm_add_epi32(sum2Low, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsLow));
    sum2High = _mm_add_epi32(sum2High, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsHigh));
    data += 16;
  }
  const __m128i sum2 = _mm_add_epi32(_mm_slli_epi32(before, 4), _mm_add_epi32(sum2Low, sum2High));
  *s1 = SumLanes(sum1);
  *s2 += SumLanes(sum2);
}

// 32 bytes a step: pmaddubsw weighs byte pairs straight from memory
// (255 × (32 + 31) + 255 × (16 + 15) fits its signed 16 bits), pmaddwd
// against ones widens the pairs' sums to 32 bits.
__attribute__((target("ssse3"))) void BlockSumsSsse3(const uint8_t* data, size_t steps,
                                                     uint32_t* s1, uint32_t* s2) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i weightsFirst =
      _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i weightsSecond =
      _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sum1 = _mm_cvtsi32_si128(static_cast<int>(*s1));
  __m128i before = zero;
  __m128i sum2 = zero;
  for (size_t t = 0; t < steps; ++t) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
    before = _mm_add_epi32(before, sum1);
    sum1 =
        _mm_add_epi32(sum1, _mm_add_epi32(_mm_sad_epu8(first, zero), _mm_sad_epu8(second, zero)));
    const __m128i pairs = _mm_add_epi16(_mm_maddubs_epi16(first, weightsFirst),
                                        _mm_maddubs_epi16(second, weightsSecond));
    sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(pairs, ones));
    data += 32;
  }
  sum2 = _mm_add_epi32(sum2, _mm_slli_epi32(before, 5));
  *s1 = SumLanes(sum1);
  *s2 += SumLanes(sum2);
}

}  // namespace
#endif

namespace {

typedef VKernelList<VAdlerKernel, 3> AdlerKernels;

AdlerKernels ListKernels() {
  AdlerKernels list;
  list.Add({"plain", Adler32Plain, ADLER_BLOCK});
#ifdef CAPTURE_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2"))
    list.Add({"sse2", VectorAdler32<16, BlockSumsSse2>, BlockOf(16)});
  if (__builtin_cpu_supports("ssse3"))
    list.Add({"ssse3", VectorAdler32<32, BlockSumsSsse3>, BlockOf(32)});
#endif
  return list;
}

const AdlerKernels& Kernels() {
  static const AdlerKernels list = ListKernels();
  return list;
}

}  // namespace

int Adler32Kernels(const VAdlerKernel** kernels) { return Kernels().List(kernels); }

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t length) {
  static const auto adler32 = Kernels().Fastest().adler32;
  return adler32(adler, data, length);
}
