// Turns a rectangle of a screen DIB (VScreenshot) into a PNG stream in
// memory. One encoder serves a whole session: its buffers are allocated on
// first use, at the size of that first DIB, and reused for every image.
#pragma once

#include <stdint.h>

#include "bridge/VRect.h"
#include "platform/win32.h"
#include "recording/VByteBuffer.h"

class VPngEncoder {
public:
  static constexpr uint32_t OUTPUT_CAPACITY = 102400;

  VPngEncoder();
  ~VPngEncoder();

  // The PNG of rect (relative to the DIB's top-left corner; null: the whole
  // DIB) in the encoder's own output buffer, valid until the next Encode or
  // Release; null on failure, which is logged.
  VByteBuffer* Encode(const BITMAPINFOHEADER* dib, const VRect* rect);

  // Frees every buffer; the next Encode starts from scratch.
  void Release();

  int32_t width;
  int32_t height;
  uint8_t* rgb;         // width × height × 3: top-down RGB rows
  VByteBuffer* output;  // the latest PNG stream
  uint8_t** rows;       // height row pointers into rgb

private:
  bool Allocate(const BITMAPINFOHEADER* dib);
  void ConvertRect(const BITMAPINFOHEADER* dib, int x, int y, int w, int h);

  VPngEncoder(const VPngEncoder&) = delete;
  VPngEncoder& operator=(const VPngEncoder&) = delete;
};
