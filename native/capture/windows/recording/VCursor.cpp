#include "recording/VCursor.h"

#include <string.h>

#include "bridge/VLogger.h"
#include "recording/VCaptureStream.h"
#include "recording/VDib.h"

namespace {

const size_t CURSOR_HEADER_SIZE = 20;

}  // namespace

VCursor::VCursor(int32_t id, int32_t width, int32_t height, int32_t hotspotX, int32_t hotspotY,
                 BITMAPINFOHEADER* dib)
    : id(id), width(width), height(height), hotspotX(hotspotX), hotspotY(hotspotY), dib(dib) {}

VCursor::~VCursor() { FreeDib(dib); }

bool VCursor::Equals(const VCursor& other) const {
  if (width != other.width || height != other.height || hotspotX != other.hotspotX ||
      hotspotY != other.hotspotY) {
    return false;
  }
  const size_t size = dib->biSize + dib->biSizeImage;
  if (size != other.dib->biSize + other.dib->biSizeImage) return false;
  return memcmp(dib, other.dib, size) == 0;
}

// The DIB was sized so that its whole block fits an int32; the payload,
// 20 bytes less, fits too.
int32_t VCursor::GetSize() const {
  return width * height * 4 + static_cast<int32_t>(CURSOR_HEADER_SIZE);
}

bool VCursor::Write(FILE* file) const {
  // id, then hot spot, then size: the order of the file.
  uint8_t header[CURSOR_HEADER_SIZE];
  PutInt32(header, id);
  PutInt32(header + 4, hotspotX);
  PutInt32(header + 8, hotspotY);
  PutInt32(header + 12, width);
  PutInt32(header + 16, height);
  if (!WriteBlock(file, header, sizeof header)) {
    VLogger::Error("VCursor::Write Unable to write cursor header to file");
    return false;
  }

  const size_t stride = static_cast<size_t>(width) * 4;
  const size_t size = stride * static_cast<size_t>(height);
  uint8_t* pixels = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size));
  if (pixels == nullptr) {
    VLogger::Error("VCursor::Write Unable to write cursor bytes to file");
    return false;
  }
  // The DIB is bottom-up, the file top-down; each pixel goes from blue,
  // green, red, alpha to alpha, red, green, blue.
  for (int32_t row = 0; row < height; row++) {
    const uint8_t* in = DibRow(dib, row);
    uint8_t* out = pixels + static_cast<size_t>(row) * stride;
    for (size_t i = 0; i < stride; i += 4) {
      out[i] = in[i + 3];
      out[i + 1] = in[i + 2];
      out[i + 2] = in[i + 1];
      out[i + 3] = in[i];
    }
  }
  const bool written = WriteBlock(file, pixels, size);
  HeapFree(GetProcessHeap(), 0, pixels);
  if (!written) {
    VLogger::Error("VCursor::Write Unable to write cursor bytes to file");
    return false;
  }
  return true;
}
