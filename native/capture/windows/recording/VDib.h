// A packed DIB: one block of the process heap holding a BITMAPINFOHEADER
// (40 bytes, BI_RGB, positive biHeight) directly followed by the pixels.
// Readers find the pixels biSize bytes after the start. Rows are stored
// bottom-up, each padded to a whole 32-bit word: screen row y is memory
// row height - 1 - y. That rule lives in DibMemoryRow and DibRow alone;
// every reader and writer of rows finds them there.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/win32.h"
#include "win32/VGdiGuards.h"

// Bytes of one row of `width` pixels at `bitCount` bits, padded to a
// whole 32-bit word; taken in 64 bits so that no size wraps.
inline int64_t DibRowBytes(int64_t width, WORD bitCount) {
  return ((width * bitCount + 31) >> 3) & ~int64_t(3);
}

// A zero-filled DIB of that size with its header filled in (biSizeImage
// left 0), or null: for a negative size, for a block past the int32 range
// (a 32-bit process cannot hold one, and its size would wrap in 32-bit
// arithmetic), or when the heap has no room. Logs nothing: each caller
// names its own failure.
BITMAPINFOHEADER* AllocateDib(int width, int height, WORD bitCount);
void FreeDib(BITMAPINFOHEADER* dib);

// The first pixel byte.
inline uint8_t* DibPixels(BITMAPINFOHEADER* dib) {
  return reinterpret_cast<uint8_t*>(dib) + dib->biSize;
}
inline const uint8_t* DibPixels(const BITMAPINFOHEADER* dib) {
  return reinterpret_cast<const uint8_t*>(dib) + dib->biSize;
}

// Bytes from one memory row to the next (width × 4 for 32-bit pixels).
inline size_t DibStride(const BITMAPINFOHEADER* dib) {
  return static_cast<size_t>(DibRowBytes(dib->biWidth, dib->biBitCount));
}

// The memory row of screen row y (0 at the top). The rule is its own
// inverse: handed a memory row, it gives the screen row.
inline int DibMemoryRow(const BITMAPINFOHEADER* dib, int y) { return dib->biHeight - 1 - y; }

// The first byte of screen row y. Walking down the screen, the next row is
// DibStride bytes lower in memory.
inline uint8_t* DibRow(BITMAPINFOHEADER* dib, int y) {
  return DibPixels(dib) + static_cast<size_t>(DibMemoryRow(dib, y)) * DibStride(dib);
}
inline const uint8_t* DibRow(const BITMAPINFOHEADER* dib, int y) {
  return DibPixels(dib) + static_cast<size_t>(DibMemoryRow(dib, y)) * DibStride(dib);
}

struct FreeDibTraits {
  static void Free(BITMAPINFOHEADER* dib) { FreeDib(dib); }
};
// A DIB owned by one function until it is released to its keeper.
typedef ScopedHandle<BITMAPINFOHEADER*, FreeDibTraits> ScopedDib;
