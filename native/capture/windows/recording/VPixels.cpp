#include "recording/VPixels.h"

#include <string.h>

// The vector kernels are compiled for their instruction set whatever the
// build's baseline, and chosen at run time: the 32-bit DLL then takes pshufb
// on every processor that has it without requiring it of any.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
#  define CAPTURE_X86_KERNELS 1
#  include <emmintrin.h>
#  include <tmmintrin.h>
#endif

//  memory  B G R X | B G R X | ...      (screen pixel, as GDI delivers it)
//  image   R G B   | R G B   | ...      (the fourth byte is dropped)
void ConvertBgrxRowToRgbPlain(const uint8_t* src, uint8_t* dst, int pixels) {
  for (int i = 0; i < pixels; ++i) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    src += 4;
    dst += 3;
  }
}

#ifdef CAPTURE_X86_KERNELS
namespace {

// Sixteen pixels leave as four vectors of twelve bytes each (bytes 12..15
// zero); three stores of sixteen bytes take them.
__attribute__((target("sse2"))) inline void StoreRgb16(uint8_t* dst, __m128i a, __m128i b,
                                                       __m128i c, __m128i d) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm_or_si128(a, _mm_slli_si128(b, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                   _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                   _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
}

// Four BGRX pixels into twelve RGB bytes without a byte shuffle: swap red and
// blue inside each lane, then close the gaps with 64-bit and 128-bit shifts.
__attribute__((target("sse2"))) inline __m128i PackRgb4Sse2(__m128i p) {
  const __m128i byte0 = _mm_set1_epi32(0xFF);
  const __m128i byte1 = _mm_set1_epi32(0xFF00);
  const __m128i evenLanes = _mm_set_epi32(0, -1, 0, -1);
  const __m128i lowHalf = _mm_set_epi32(0, 0, -1, -1);
  __m128i q = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), byte0),
                                        _mm_and_si128(p, byte1)),
                           _mm_slli_epi32(_mm_and_si128(p, byte0), 16));
  q = _mm_or_si128(_mm_and_si128(q, evenLanes), _mm_srli_epi64(_mm_andnot_si128(evenLanes, q), 8));
  return _mm_or_si128(_mm_and_si128(q, lowHalf), _mm_srli_si128(_mm_andnot_si128(lowHalf, q), 2));
}

__attribute__((target("sse2"))) void ConvertBgrxRowToRgbSse2(const uint8_t* src, uint8_t* dst,
                                                             int pixels) {
  int i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(src);
    StoreRgb16(dst, PackRgb4Sse2(_mm_loadu_si128(in)), PackRgb4Sse2(_mm_loadu_si128(in + 1)),
               PackRgb4Sse2(_mm_loadu_si128(in + 2)), PackRgb4Sse2(_mm_loadu_si128(in + 3)));
    src += 64;
    dst += 48;
  }
  ConvertBgrxRowToRgbPlain(src, dst, pixels - i);
}

__attribute__((target("ssse3"))) void ConvertBgrxRowToRgbSsse3(const uint8_t* src, uint8_t* dst,
                                                               int pixels) {
  // -1 (high bit set) zeroes the byte.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(src);
    StoreRgb16(dst, _mm_shuffle_epi8(_mm_loadu_si128(in), order),
               _mm_shuffle_epi8(_mm_loadu_si128(in + 1), order),
               _mm_shuffle_epi8(_mm_loadu_si128(in + 2), order),
               _mm_shuffle_epi8(_mm_loadu_si128(in + 3), order));
    src += 64;
    dst += 48;
  }
  ConvertBgrxRowToRgbPlain(src, dst, pixels - i);
}

}  // namespace
#endif

namespace {

struct KernelTable {
  VRowKernel kernels[3];
  int count = 0;

  KernelTable() {
    kernels[count++] = {"plain", ConvertBgrxRowToRgbPlain};
#ifdef CAPTURE_X86_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) kernels[count++] = {"sse2", ConvertBgrxRowToRgbSse2};
    if (__builtin_cpu_supports("ssse3")) kernels[count++] = {"ssse3", ConvertBgrxRowToRgbSsse3};
#endif
  }
};

const KernelTable& Kernels() {
  static const KernelTable table;
  return table;
}

}  // namespace

int RgbRowKernels(const VRowKernel** kernels) {
  const KernelTable& table = Kernels();
  *kernels = table.kernels;
  return table.count;
}

void ConvertBgrxRowToRgb(const uint8_t* src, uint8_t* dst, int pixels) {
  static const auto convert = Kernels().kernels[Kernels().count - 1].convert;
  convert(src, dst, pixels);
}

namespace {

inline uint32_t PixelAt(const uint8_t* row, int i) {
  uint32_t word;
  memcpy(&word, row + 4 * static_cast<size_t>(i), 4);
  return word;
}

inline uint64_t PairAt(const uint8_t* row, int i) {
  uint64_t words;
  memcpy(&words, row + 4 * static_cast<size_t>(i), 8);
  return words;
}

}  // namespace

// Four pixels per step, then the single pixel inside the step that differs.
int FirstDifferentPixel(const uint8_t* a, const uint8_t* b, int from, int to) {
  int i = from;
  for (; i + 4 <= to; i += 4) {
    if (((PairAt(a, i) ^ PairAt(b, i)) | (PairAt(a, i + 2) ^ PairAt(b, i + 2))) != 0) break;
  }
  for (; i < to; ++i) {
    if (PixelAt(a, i) != PixelAt(b, i)) return i;
  }
  return -1;
}

int LastDifferentPixel(const uint8_t* a, const uint8_t* b, int from, int to) {
  int i = to;
  for (; i - 4 >= from; i -= 4) {
    if (((PairAt(a, i - 4) ^ PairAt(b, i - 4)) | (PairAt(a, i - 2) ^ PairAt(b, i - 2))) != 0) break;
  }
  for (; i > from; --i) {
    if (PixelAt(a, i - 1) != PixelAt(b, i - 1)) return i - 1;
  }
  return -1;
}
