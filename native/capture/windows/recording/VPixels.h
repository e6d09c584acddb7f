// Pixel kernels shared by the screen buffers, the RGB image writer and the
// PNG encoder, and the one loop with which both writers turn a DIB
// rectangle into top-down RGB. Screen pixels are four bytes, blue, green,
// red and a fourth byte that GDI leaves as it likes; image files want red,
// green, blue.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "bridge/VRect.h"
#include "platform/win32.h"

// One row of `pixels` four-byte BGRX pixels into `pixels` three-byte RGB
// pixels. The fastest kernel this processor runs; same bytes as the plain one.
// Source and destination must not overlap; neither needs any alignment.
void ConvertBgrxRowToRgb(const uint8_t* src, uint8_t* dst, int pixels);

// The rule itself, one pixel at a time: the reference for the others.
void ConvertBgrxRowToRgbPlain(const uint8_t* src, uint8_t* dst, int pixels);

// Every conversion kernel compiled in and usable on this processor, the plain
// one first and the one ConvertBgrxRowToRgb uses last.
struct VRowKernel {
  const char* name;
  void (*convert)(const uint8_t* src, uint8_t* dst, int pixels);
};
int RgbRowKernels(const VRowKernel** kernels);

// A rectangle of a 32-bit DIB (recording/VDib.h; x, y from its top-left
// corner, inside it) as top-down RGB rows through ConvertBgrxRowToRgb, row
// r of the rectangle at rgb + r × rgbStride: the one loop behind both the
// raw image and the PNG encoder's rows.
void ConvertDibRectToRgb(const BITMAPINFOHEADER* dib, const VRect& rect, uint8_t* rgb,
                         size_t rgbStride);

// Rows of 32-bit pixels compared as whole words, all four bytes taking part.
// The first / last column in [from, to) where rows a and b differ, or -1.
int FirstDifferentPixel(const uint8_t* a, const uint8_t* b, int from, int to);
int LastDifferentPixel(const uint8_t* a, const uint8_t* b, int from, int to);
