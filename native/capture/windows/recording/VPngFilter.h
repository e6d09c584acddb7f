// The row filters of PNG (RGB, 8 bits: three bytes a pixel) and the choice
// among them that libpng makes by default: every filter is tried, each
// filtered row is scored by the sum of its bytes read as signed values
// without sign, and the lowest score wins, the first of None, Sub, Up,
// Average, Paeth on a tie. Written as plain loops over whole rows so that
// the compiler vectorises each filter; the rows come out as libpng's would.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { PNG_ROW_NONE = 0, PNG_ROW_SUB = 1, PNG_ROW_UP = 2, PNG_ROW_AVERAGE = 3, PNG_ROW_PAETH = 4 };

// What the filtered rows tell of the content.
struct VFilterStats {
  uint64_t bytes;  // filtered bytes, without the filter-type bytes
  uint64_t zeros;  // of which zero
};

// Writes the filter-type byte and the filtered row (bytes + 1 in all) to
// out; prev is the row above, null for the first row (all zeros to PNG).
// scratch holds 5 × bytes. Adds the row to stats. Returns the filter type.
int FilterPngRow(const uint8_t* row, const uint8_t* prev, size_t bytes, uint8_t* out,
                 uint8_t* scratch, VFilterStats* stats);

// The deflate strategy a strip's filtered rows ask for: run lengths (Z_RLE)
// when fewer than half of its filtered bytes are zero (noise, video,
// photographs: long matches are rare there, and level 6 spends its time
// looking for them), else level 6 (flat areas and text, which need them).
bool PrefersRunLengths(const VFilterStats& stats);
