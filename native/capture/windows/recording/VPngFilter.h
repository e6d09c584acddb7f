// The row filters of PNG (RGB, 8 bits: three bytes a pixel) and the choice
// among them that libpng makes by default: every filter is tried, each
// filtered row is scored by the sum of its bytes read as signed values
// without sign, and the lowest score wins, the first of None, Sub, Up,
// Average, Paeth on a tie. The rows come out as libpng's would.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { PNG_ROW_NONE = 0, PNG_ROW_SUB = 1, PNG_ROW_UP = 2, PNG_ROW_AVERAGE = 3, PNG_ROW_PAETH = 4 };

// What the filtered rows tell of the content.
struct VFilterStats {
  uint64_t bytes;  // filtered bytes, without the filter-type bytes
  uint64_t zeros;  // of which zero
  uint64_t score;  // the rows' winning scores summed (each byte's |signed value|)
  uint64_t runs;   // bytes equal to the three before them: CountRuns, not FilterPngRow
};

// Writes the filter-type byte and the filtered row (bytes + 1 in all) to
// out; prev is the row above, null for the first row (all zeros to PNG).
// scratch holds 5 × bytes. Adds the row to stats. Returns the filter type.
int FilterPngRow(const uint8_t* row, const uint8_t* prev, size_t bytes, uint8_t* out,
                 uint8_t* scratch, VFilterStats* stats);

// The ways of filtering a row that this processor runs, the plain rule
// first and the fastest last (FilterPngRow's); each writes the same bytes.
struct VFilterKernel {
  const char* name;
  int (*filter)(const uint8_t* row, const uint8_t* prev, size_t bytes, uint8_t* out,
                uint8_t* scratch, VFilterStats* stats);
};
int PngFilterKernels(const VFilterKernel** kernels);

enum class VDeflateChoice {
  STORED,        // level 0: stored blocks, the bytes as they are
  HUFFMAN_ONLY,  // codes for single bytes, no matches (VHuffmanBlocks)
  RUN_LENGTHS,   // Z_RLE: matches at distance one only
  LEVEL6,        // level 6 with Z_FILTERED, libpng's own choice
};

// How a strip is deflated, from what its filtered rows show (n bytes):
// - at least 2/3 of them zero (flat areas with text, windows, the desktop)
//   — level 6: text repeats at a distance, which only its matches find;
//   PrefersRunLengths is false for these alone;
// - else, a mean score of 48 or more and under n/128 bytes in runs (noise)
//   — stored: a byte whose |signed value| averages 48 carries about eight
//   bits whatever the code, so deflate would spend its time for nothing;
// - else, under n/4 zeros and under n/128 bytes in runs (video under
//   noise) — Huffman-only, as small as run lengths there and faster;
// - else (half flat, half busy; photographs, textures with runs; 40 % of
//   zeros in long runs) — run lengths, which take runs of any byte for a
//   few bits and cost next to nothing where there are none.
// ChooseDeflate reads stats.runs only where PrefersRunLengths is true, so
// level-6 strips need no count of their runs.
bool PrefersRunLengths(const VFilterStats& stats);
VDeflateChoice ChooseDeflate(const VFilterStats& stats);

// Bytes of d[0, n) equal to the three before them.
uint64_t CountRuns(const uint8_t* d, size_t n);
