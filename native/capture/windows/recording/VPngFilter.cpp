#include "recording/VPngFilter.h"

#include <string.h>

#include "recording/VKernelList.h"

#ifdef CAPTURE_X86_KERNELS
#include <emmintrin.h>
#endif

namespace {

const size_t BPP = 3;

// A byte's score: its value read as a signed byte, without sign.
inline uint32_t Score(uint8_t v) { return v < 128 ? v : 256u - v; }

// Sixteen-bit lanes keep the vectorised sums exact for a block of 256 bytes
// (256 × 128 < 65536); the blocks add up in 64 bits.
uint64_t SumScores(const uint8_t* d, size_t n) {
  uint64_t total = 0;
  for (size_t start = 0; start < n; start += 256) {
    const size_t end = n - start < 256 ? n : start + 256;
    uint16_t sum = 0;
    for (size_t i = start; i < end; ++i) sum = static_cast<uint16_t>(sum + Score(d[i]));
    total += sum;
  }
  return total;
}

uint64_t CountZeros(const uint8_t* d, size_t n) {
  uint64_t total = 0;
  for (size_t start = 0; start < n; start += 255) {
    const size_t end = n - start < 255 ? n : start + 255;
    uint8_t count = 0;
    for (size_t i = start; i < end; ++i) count = static_cast<uint8_t>(count + (d[i] == 0));
    total += count;
  }
  return total;
}

void Sub(const uint8_t* r, size_t n, uint8_t* d) {
  for (size_t i = 0; i < BPP && i < n; ++i) d[i] = r[i];
  for (size_t i = BPP; i < n; ++i) d[i] = static_cast<uint8_t>(r[i] - r[i - BPP]);
}

void Up(const uint8_t* r, const uint8_t* p, size_t n, uint8_t* d) {
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(r[i] - p[i]);
}

void Average(const uint8_t* r, const uint8_t* p, size_t n, uint8_t* d) {
  for (size_t i = 0; i < BPP && i < n; ++i) d[i] = static_cast<uint8_t>(r[i] - (p[i] >> 1));
  for (size_t i = BPP; i < n; ++i) d[i] = static_cast<uint8_t>(r[i] - ((r[i - BPP] + p[i]) >> 1));
}

// a left, b above, c above left; the nearest of them to a + b - c, ties
// going to a, then b.
void Paeth(const uint8_t* r, const uint8_t* p, size_t n, uint8_t* d) {
  for (size_t i = 0; i < BPP && i < n; ++i) d[i] = static_cast<uint8_t>(r[i] - p[i]);
  for (size_t i = BPP; i < n; ++i) {
    const int16_t a = r[i - BPP], b = p[i], c = p[i - BPP];
    const int16_t pa0 = static_cast<int16_t>(b - c), pb0 = static_cast<int16_t>(a - c);
    const int16_t pc0 = static_cast<int16_t>(pa0 + pb0);
    const int16_t pa = pa0 < 0 ? static_cast<int16_t>(-pa0) : pa0;
    const int16_t pb = pb0 < 0 ? static_cast<int16_t>(-pb0) : pb0;
    const int16_t pc = pc0 < 0 ? static_cast<int16_t>(-pc0) : pc0;
    const int16_t bc = pb <= pc ? b : c;
    const int16_t predictor = pa <= pb && pa <= pc ? a : bc;
    d[i] = static_cast<uint8_t>(r[i] - predictor);
  }
}

int FilterPngRowPlain(const uint8_t* row, const uint8_t* prev, size_t bytes, uint8_t* out,
                      uint8_t* scratch, VFilterStats* stats) {
  if (!prev) {
    memset(scratch + 4 * bytes, 0, bytes);
    prev = scratch + 4 * bytes;
  }
  uint8_t* const candidates[4] = {scratch, scratch + bytes, scratch + 2 * bytes,
                                  scratch + 3 * bytes};
  const uint8_t* best = row;
  int type = PNG_ROW_NONE;
  uint64_t least = SumScores(row, bytes);
  // No sum is below zero: once a row scores zero the later filters cannot
  // win, and are not worked out.
  for (int filter = PNG_ROW_SUB; filter <= PNG_ROW_PAETH && least > 0; ++filter) {
    uint8_t* d = candidates[filter - 1];
    switch (filter) {
      case PNG_ROW_SUB: Sub(row, bytes, d); break;
      case PNG_ROW_UP: Up(row, prev, bytes, d); break;
      case PNG_ROW_AVERAGE: Average(row, prev, bytes, d); break;
      default: Paeth(row, prev, bytes, d); break;
    }
    const uint64_t sum = SumScores(d, bytes);
    if (sum < least) {
      least = sum;
      best = d;
      type = filter;
    }
  }
  out[0] = static_cast<uint8_t>(type);
  memcpy(out + 1, best, bytes);
  stats->bytes += bytes;
  stats->zeros += CountZeros(out + 1, bytes);
  stats->score += least;
  return type;
}

#ifdef CAPTURE_X86_KERNELS

// One byte of each filter, for the bytes after the last whole vector; a and
// c are 0 in the first pixel.
inline void FilterByte(const uint8_t* r, const uint8_t* p, size_t i, uint8_t out[4]) {
  const int a = i >= BPP ? r[i - BPP] : 0, b = p[i], c = i >= BPP ? p[i - BPP] : 0;
  const int pa = b > c ? b - c : c - b, pb = a > c ? a - c : c - a;
  const int pc = a + b - 2 * c < 0 ? 2 * c - a - b : a + b - 2 * c;
  const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  out[0] = static_cast<uint8_t>(r[i] - a);
  out[1] = static_cast<uint8_t>(r[i] - b);
  out[2] = static_cast<uint8_t>(r[i] - ((a + b) >> 1));
  out[3] = static_cast<uint8_t>(r[i] - predictor);
}

// Each byte's score summed into the two 64-bit halves: min(v, -v) is the
// byte's |signed value|.
__attribute__((target("sse2"))) inline __m128i Scores(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}

__attribute__((target("sse2"))) inline uint64_t Total(__m128i sums) {
  uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
  return halves[0] + halves[1];
}

__attribute__((target("sse2"))) inline __m128i AbsoluteDifference(__m128i x, __m128i y) {
  return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
}

__attribute__((target("sse2"))) inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Paeth in bytes: pc = |(b - c) + (a - c)| is pa + pb when the two
// differences have one sign and |pa - pb| when not. Where pa + pb passes
// 255 the saturated sum still exceeds pa and pb, so every comparison the
// rule makes comes out as in wider arithmetic.
__attribute__((target("sse2"))) inline __m128i PaethPredictor(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = AbsoluteDifference(b, c), pb = AbsoluteDifference(a, c);
  const __m128i aAtLeastC = _mm_cmpeq_epi8(_mm_max_epu8(a, c), a);
  const __m128i bAtLeastC = _mm_cmpeq_epi8(_mm_max_epu8(b, c), b);
  const __m128i oneSign = _mm_cmpeq_epi8(aAtLeastC, bAtLeastC);
  const __m128i pc = Select(oneSign, _mm_adds_epu8(pa, pb), AbsoluteDifference(pa, pb));
  const __m128i paLeast = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(pa, pb), pa),
                                        _mm_cmpeq_epi8(_mm_min_epu8(pa, pc), pa));
  const __m128i pbNotAbovePc = _mm_cmpeq_epi8(_mm_min_epu8(pb, pc), pb);
  return Select(paLeast, a, Select(pbNotAbovePc, b, c));
}

// The pixel to the left of each of the 16 bytes at i, and the one above it:
// zeros for the first pixel of the row.
struct Neighbours {
  __m128i r, a, b, c;
};

__attribute__((target("sse2"))) inline Neighbours Load(const uint8_t* row, const uint8_t* prev,
                                                       size_t i) {
  Neighbours n;
  n.r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
  n.b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
  if (i == 0) {
    n.a = _mm_slli_si128(n.r, BPP);
    n.c = _mm_slli_si128(n.b, BPP);
  } else {
    n.a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - BPP));
    n.c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - BPP));
  }
  return n;
}

__attribute__((target("sse2"))) inline void Store(uint8_t* at, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
}

// None, Sub and Up first: rows that one of them makes all zeros (flat
// areas, rows repeating the one above) need neither Average nor Paeth.
__attribute__((target("sse2"))) int FilterPngRowSse2(const uint8_t* row, const uint8_t* prev,
                                                     size_t bytes, uint8_t* out, uint8_t* scratch,
                                                     VFilterStats* stats) {
  if (!prev) {
    memset(scratch + 4 * bytes, 0, bytes);
    prev = scratch + 4 * bytes;
  }
  uint8_t* const candidates[4] = {scratch, scratch + bytes, scratch + 2 * bytes,
                                  scratch + 3 * bytes};
  const size_t whole = bytes & ~static_cast<size_t>(15);
  uint64_t sums[5];

  __m128i none = _mm_setzero_si128(), sub = none, up = none;
  for (size_t i = 0; i < whole; i += 16) {
    const Neighbours n = Load(row, prev, i);
    const __m128i s = _mm_sub_epi8(n.r, n.a), u = _mm_sub_epi8(n.r, n.b);
    Store(candidates[0] + i, s);
    Store(candidates[1] + i, u);
    none = _mm_add_epi64(none, Scores(n.r));
    sub = _mm_add_epi64(sub, Scores(s));
    up = _mm_add_epi64(up, Scores(u));
  }
  sums[0] = Total(none);
  sums[1] = Total(sub);
  sums[2] = Total(up);
  sums[3] = sums[4] = 0;
  for (size_t i = whole; i < bytes; ++i) {
    uint8_t d[4];
    FilterByte(row, prev, i, d);
    sums[0] += Score(row[i]);
    for (int f = 0; f < 4; ++f) {
      candidates[f][i] = d[f];
      sums[1 + f] += Score(d[f]);
    }
  }

  int type = PNG_ROW_NONE;
  for (int f = PNG_ROW_SUB; f <= PNG_ROW_UP; ++f) {
    if (sums[f] < sums[type]) type = f;
  }
  if (sums[type] > 0) {
    const __m128i ones = _mm_set1_epi8(1);
    __m128i average = _mm_setzero_si128(), paeth = average;
    for (size_t i = 0; i < whole; i += 16) {
      const Neighbours n = Load(row, prev, i);
      const __m128i floorMean =
          _mm_sub_epi8(_mm_avg_epu8(n.a, n.b), _mm_and_si128(_mm_xor_si128(n.a, n.b), ones));
      const __m128i m = _mm_sub_epi8(n.r, floorMean);
      const __m128i p = _mm_sub_epi8(n.r, PaethPredictor(n.a, n.b, n.c));
      Store(candidates[2] + i, m);
      Store(candidates[3] + i, p);
      average = _mm_add_epi64(average, Scores(m));
      paeth = _mm_add_epi64(paeth, Scores(p));
    }
    sums[3] += Total(average);
    sums[4] += Total(paeth);
    for (int f = PNG_ROW_AVERAGE; f <= PNG_ROW_PAETH; ++f) {
      if (sums[f] < sums[type]) type = f;
    }
  }

  const uint8_t* best = type == PNG_ROW_NONE ? row : candidates[type - 1];
  out[0] = static_cast<uint8_t>(type);
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  __m128i zeros = zero;
  for (size_t i = 0; i < whole; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(best + i));
    Store(out + 1 + i, v);
    zeros = _mm_add_epi64(zeros, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(v, zero), one), zero));
  }
  uint64_t zeroCount = Total(zeros);
  for (size_t i = whole; i < bytes; ++i) {
    out[1 + i] = best[i];
    zeroCount += best[i] == 0;
  }
  stats->bytes += bytes;
  stats->zeros += zeroCount;
  stats->score += sums[type];
  return type;
}

#endif

typedef VKernelList<VFilterKernel, 2> FilterKernelList;

FilterKernelList ListFilterKernels() {
  FilterKernelList list;
  list.Add({"plain", FilterPngRowPlain});
#ifdef CAPTURE_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) list.Add({"sse2", FilterPngRowSse2});
#endif
  return list;
}

const FilterKernelList& FilterKernels() {
  static const FilterKernelList list = ListFilterKernels();
  return list;
}

}  // namespace

int PngFilterKernels(const VFilterKernel** kernels) { return FilterKernels().List(kernels); }

int FilterPngRow(const uint8_t* row, const uint8_t* prev, size_t bytes, uint8_t* out,
                 uint8_t* scratch, VFilterStats* stats) {
  static const auto filter = FilterKernels().Fastest().filter;
  return filter(row, prev, bytes, out, scratch, stats);
}

uint64_t CountRuns(const uint8_t* d, size_t n) {
  uint64_t total = 0;
  for (size_t start = 3; start < n; start += 255) {
    const size_t end = n - start < 255 ? n : start + 255;
    uint8_t count = 0;
    for (size_t i = start; i < end; ++i) {
      count = static_cast<uint8_t>(count +
                                   ((d[i] == d[i - 1]) & (d[i] == d[i - 2]) & (d[i] == d[i - 3])));
    }
    total += count;
  }
  return total;
}

bool PrefersRunLengths(const VFilterStats& stats) { return stats.zeros * 3 < stats.bytes * 2; }

VDeflateChoice ChooseDeflate(const VFilterStats& stats) {
  if (!PrefersRunLengths(stats)) return VDeflateChoice::LEVEL6;
  const bool fewRuns = stats.runs * 128 < stats.bytes;
  if (fewRuns && stats.score >= stats.bytes * 48) return VDeflateChoice::STORED;
  if (fewRuns && stats.zeros * 4 < stats.bytes) return VDeflateChoice::HUFFMAN_ONLY;
  return VDeflateChoice::RUN_LENGTHS;
}
