#include "recording/VPngEncoder.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>

#include <new>

#include "bridge/VLogger.h"
#include "recording/VDib.h"
#include "recording/VPixels.h"

namespace {

// What libpng reported before it gave up on an image.
struct PngFailure {
  char message[128];
};

void OnPngError(png_structp png, png_const_charp message) {
  PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  snprintf(failure->message, sizeof failure->message, "%s", message ? message : "");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's memory comes from the process heap like every other buffer here.
png_voidp PngAlloc(png_structp, png_alloc_size_t size) {
  return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size));
}

void PngFree(png_structp, png_voidp block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  VByteBuffer* output = static_cast<VByteBuffer*>(png_get_io_ptr(png));
  if (length > UINT32_MAX || !output->Append(data, static_cast<uint32_t>(length))) {
    png_error(png, "Unable to grow the PNG buffer");
  }
}

void FlushData(png_structp) {}

// libpng reports errors by longjmp back to the setjmp here. Nothing in this
// frame or in the callbacks has a destructor, so the jump skips no cleanup.
bool WritePng(png_structp png, png_infop info, VByteBuffer* output, uint8_t** rows, int w, int h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, output, WriteData, FlushData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

void* AllocateArray(int64_t count, size_t elementSize) {
  if (count <= 0 || count > INT32_MAX / static_cast<int64_t>(elementSize)) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(count) * elementSize);
}

}  // namespace

VPngEncoder::VPngEncoder() : width(0), height(0), rgb(nullptr), output(nullptr), rows(nullptr) {}

VPngEncoder::~VPngEncoder() { Release(); }

void VPngEncoder::Release() {
  if (rgb) HeapFree(GetProcessHeap(), 0, rgb);
  delete output;
  if (rows) HeapFree(GetProcessHeap(), 0, rows);
  width = 0;
  height = 0;
  rgb = nullptr;
  output = nullptr;
  rows = nullptr;
}

bool VPngEncoder::Allocate(const BITMAPINFOHEADER* dib) {
  width = dib->biWidth;
  height = dib->biHeight;
  rgb =
      static_cast<uint8_t*>(AllocateArray(width > 0 ? static_cast<int64_t>(width) * height : 0, 3));
  if (!rgb) {
    VLogger::Error("VPngEncoder::Encode Unable to allocate RGB buffer");
    Release();
    return false;
  }
  output = new (std::nothrow) VByteBuffer(OUTPUT_CAPACITY);
  if (!output || !output->data) {
    VLogger::Error("VPngEncoder::Encode Unable to allocate PNG buffer");
    Release();
    return false;
  }
  rows = static_cast<uint8_t**>(AllocateArray(height, sizeof(uint8_t*)));
  if (!rows) {
    VLogger::Error("VPngEncoder::Encode Unable to allocate row pointers");
    Release();
    return false;
  }
  return true;
}

// Only the rows and columns that the rectangle shows are converted: libpng
// reads nothing else of rgb, so the stream is the same as from a whole frame.
void VPngEncoder::ConvertRect(const BITMAPINFOHEADER* dib, int x, int y, int w, int h) {
  const size_t stride = static_cast<size_t>(width) * 4;
  const uint8_t* pixels = DibPixels(dib);
  for (int row = y; row < y + h; ++row) {
    const uint8_t* src =
        pixels + static_cast<size_t>(height - 1 - row) * stride + 4 * static_cast<size_t>(x);
    uint8_t* dst = rgb + (static_cast<size_t>(row) * width + x) * 3;
    ConvertBgrxRowToRgb(src, dst, w);
  }
}

VByteBuffer* VPngEncoder::Encode(const BITMAPINFOHEADER* dib, const VRect* rect) {
  if (!dib) {
    VLogger::Error("VPngEncoder::Encode no DIB");
    return nullptr;
  }
  if (!rgb && !Allocate(dib)) return nullptr;
  if (dib->biHeight != height || dib->biWidth != width) {
    VLogger::Error("VPngEncoder::Encode width or height doesn't match");
    return nullptr;
  }

  int x = 0, y = 0, w = width, h = height;
  if (rect) {
    x = rect->x;
    y = rect->y;
    w = rect->width;
    h = rect->height;
    if (x < 0 || y < 0 || w < 0 || h < 0 || static_cast<int64_t>(x) + w > width ||
        static_cast<int64_t>(y) + h > height) {
      VLogger::Error("VPngEncoder::Encode rectangle outside the image");
      return nullptr;
    }
  }

  ConvertRect(dib, x, y, w, h);
  output->length = 0;
  for (int i = 0; i < h; ++i) {
    rows[i] = rgb + ((static_cast<size_t>(y) + i) * width + x) * 3;
  }

  PngFailure failure = {""};
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &failure, OnPngError,
                                              OnPngWarning, nullptr, PngAlloc, PngFree);
  if (!png) {
    VLogger::Error("VPngEncoder::Encode Unable to allocate png write struct");
    return nullptr;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    VLogger::Error("VPngEncoder::Encode Unable to allocate png info struct");
    png_destroy_write_struct(&png, nullptr);
    return nullptr;
  }
  const bool written = WritePng(png, info, output, rows, w, h);
  png_destroy_write_struct(&png, &info);
  if (!written) {
    VLogger::Error("VPngEncoder::Encode PNG error: %s", failure.message);
    return nullptr;
  }
  return output;
}
