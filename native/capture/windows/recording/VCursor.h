// One cursor image of a session, as TAG_CURSOR records it.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "platform/win32.h"

class VCursor {
public:
  // Takes ownership of `dib`, a packed DIB (recording/VDib.h) of width x
  // height 32-bit pixels, bytes blue, green, red, alpha.
  VCursor(int32_t id, int32_t width, int32_t height, int32_t hotspotX, int32_t hotspotY,
          BITMAPINFOHEADER* dib);
  ~VCursor();

  // Same size, same hot spot, and the same header and pixel bytes.
  bool Equals(const VCursor& other) const;
  // Payload length of the TAG_CURSOR record.
  int32_t GetSize() const;
  // The TAG_CURSOR payload; the tag header in front is the caller's.
  bool Write(FILE* file) const;

  int32_t id;
  int32_t width;
  int32_t height;
  int32_t hotspotX;
  int32_t hotspotY;
  BITMAPINFOHEADER* dib;

private:
  VCursor(const VCursor&) = delete;
  VCursor& operator=(const VCursor&) = delete;
};
