#include "recording/VPixels.h"

#include <string.h>

#include "recording/VDib.h"

#include "recording/VKernelList.h"

#ifdef CAPTURE_X86_KERNELS
#include <emmintrin.h>
#include <tmmintrin.h>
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
__attribute__((target("ssse3"))) inline void StoreRgb16(uint8_t* dst, __m128i a, __m128i b,
                                                        __m128i c, __m128i d) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(a, _mm_slli_si128(b, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                   _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                   _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
}

// Without a byte shuffle: swap red and blue inside each lane, pull the odd
// pixel of each 64-bit half down one byte next to the even one, and write
// the two halves with overlapping 8-byte stores, each leaving two spare
// bytes that the next store covers.
//   lane      B G R X          p
//   rotated   R X B G          the two 16-bit halves of each lane swapped
//   swapped   R G B 0          red/blue of rotated, green of p
//   half      R G B R G B 0 0  even pixel | odd pixel >> 8 (64-bit)
__attribute__((target("sse2"))) inline void ConvertFourSse2(const uint8_t* src, uint8_t* dst) {
  const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
  const __m128i green = _mm_set1_epi32(0x0000FF00);
  const __m128i evenPixel = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i rotated =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
  const __m128i swapped = _mm_or_si128(_mm_and_si128(rotated, redBlue), _mm_and_si128(p, green));
  const __m128i halves = _mm_or_si128(_mm_and_si128(swapped, evenPixel),
                                      _mm_andnot_si128(evenPixel, _mm_srli_epi64(swapped, 8)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), halves);
  // dst + 6 has no alignment a double* may claim: the high half goes through
  // a local and memcpy, which the compiler folds into the same movhpd.
  double high;
  _mm_storeh_pd(&high, _mm_castsi128_pd(halves));
  memcpy(dst + 6, &high, sizeof high);
}

__attribute__((target("sse2"))) void ConvertBgrxRowToRgbSse2(const uint8_t* src, uint8_t* dst,
                                                             int pixels) {
  int i = 0;
  // The last store of a step spills two bytes into the pixel after it, so a
  // step runs only while that pixel exists.
  for (; i + 8 < pixels; i += 8) {
    ConvertFourSse2(src, dst);
    ConvertFourSse2(src + 16, dst + 12);
    src += 32;
    dst += 24;
  }
  for (; i + 4 < pixels; i += 4) {
    ConvertFourSse2(src, dst);
    src += 16;
    dst += 12;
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

typedef VKernelList<VRowKernel, 3> RowKernels;

RowKernels ListKernels() {
  RowKernels list;
  list.Add({"plain", ConvertBgrxRowToRgbPlain});
#ifdef CAPTURE_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) list.Add({"sse2", ConvertBgrxRowToRgbSse2});
  if (__builtin_cpu_supports("ssse3")) list.Add({"ssse3", ConvertBgrxRowToRgbSsse3});
#endif
  return list;
}

const RowKernels& Kernels() {
  static const RowKernels list = ListKernels();
  return list;
}

}  // namespace

int RgbRowKernels(const VRowKernel** kernels) { return Kernels().List(kernels); }

void ConvertBgrxRowToRgb(const uint8_t* src, uint8_t* dst, int pixels) {
  static const auto convert = Kernels().Fastest().convert;
  convert(src, dst, pixels);
}

// The rows are found once: each next screen row is one stride lower in
// memory, which keeps a small rectangle as fast as a loop of bare pointers.
void ConvertDibRectToRgb(const BITMAPINFOHEADER* dib, const VRect& rect, uint8_t* rgb,
                         size_t rgbStride) {
  if (rect.height < 1) return;
  const size_t stride = DibStride(dib);
  const uint8_t* top = DibRow(dib, rect.y) + static_cast<size_t>(rect.x) * 4;
  for (int row = 0; row < rect.height; ++row) {
    ConvertBgrxRowToRgb(top - static_cast<size_t>(row) * stride,
                        rgb + static_cast<size_t>(row) * rgbStride, rect.width);
  }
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
