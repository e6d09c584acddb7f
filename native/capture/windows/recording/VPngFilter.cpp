#include "recording/VPngFilter.h"

#include <string.h>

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

}  // namespace

int FilterPngRow(const uint8_t* row, const uint8_t* prev, size_t bytes, uint8_t* out,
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
