/*
 * Allocates and frees packed DIBs as single process-heap blocks, header and pixels together.
 */
#include "recording/VDib.h"

namespace {

const DWORD DIB_HEADER_SIZE = sizeof(BITMAPINFOHEADER);
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

}  // namespace

BITMAPINFOHEADER* AllocateDib(int width, int height, WORD bitCount) {
  // Zero passes: the block is then the 40-byte header alone.
  if (width < 0 || height < 0) return nullptr;
  // 3 × 2 pixels at 24 bits: 9-byte rows pad to 12, so 12 × 2 + 40 = 64.
  const int64_t size = DibRowBytes(width, bitCount) * height + DIB_HEADER_SIZE;
  if (size > INT32_MAX) return nullptr;
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(size));
  if (!block) return nullptr;
  BITMAPINFOHEADER* dib = static_cast<BITMAPINFOHEADER*>(block);
  dib->biSize = DIB_HEADER_SIZE;
  dib->biWidth = width;
  dib->biHeight = height;  // positive: bottom-up rows
  dib->biPlanes = 1;
  dib->biBitCount = bitCount;
  dib->biCompression = BI_RGB;
  return dib;
}

void FreeDib(BITMAPINFOHEADER* dib) {
  // Must name the heap AllocateDib took the block from.
  if (dib) HeapFree(GetProcessHeap(), 0, dib);
}
