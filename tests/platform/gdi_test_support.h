// Small helpers of the gdi-half tests of the host layer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/vdesk.h"
#include "platform/win32.h"

namespace gdi_test {

// Every test starts from the default world.
class World : public ::testing::Test {
protected:
  void SetUp() override { vdesk::Reset(); }
  void TearDown() override { vdesk::Reset(); }
};

// A pixel value that differs between neighbours and rows, fourth byte 0.
inline vdesk::Pixel Pattern(LONG x, LONG y) {
  uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
  return (v ^ (v >> 13)) & 0x00FFFFFF;
}

inline void PaintPattern(const RECT& r) {
  std::vector<vdesk::Pixel> px;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) px.push_back(Pattern(x, y));
  vdesk::SetScreenPixels(r, px);
}

inline BITMAPINFOHEADER Header32(LONG width, LONG height) {
  BITMAPINFOHEADER h;
  std::memset(&h, 0, sizeof(h));
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  return h;
}

// The bitmap read as a 32-bit DIB (negative height: top-down), as DWORDs.
inline std::vector<DWORD> ReadDib32(HBITMAP bitmap, LONG width, LONG height, int* lines = nullptr) {
  std::vector<DWORD> out(static_cast<size_t>(width) * (height < 0 ? -height : height));
  BITMAPINFO info;
  std::memset(&info, 0, sizeof(info));
  info.bmiHeader = Header32(width, height);
  HDC screen = GetDC(nullptr);
  int n = GetDIBits(screen, bitmap, 0, height < 0 ? -height : height, out.data(), &info,
                    DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (lines) *lines = n;
  return out;
}

inline BITMAP BitmapOf(HGDIOBJ bitmap) {
  BITMAP bm;
  std::memset(&bm, 0, sizeof(bm));
  GetObjectA(bitmap, sizeof(bm), &bm);
  return bm;
}

// Deletes both bitmaps of an ICONINFO, as a caller of GetIconInfo must.
struct IconInfo : ICONINFO {
  bool ok;
  explicit IconInfo(HICON icon) {
    std::memset(static_cast<ICONINFO*>(this), 0, sizeof(ICONINFO));
    ok = GetIconInfo(icon, this) != FALSE;
  }
  ~IconInfo() {
    if (hbmColor) DeleteObject(hbmColor);
    if (hbmMask) DeleteObject(hbmMask);
  }
};

// GetPixel of a bitmap through a memory DC.
inline COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bitmap);
  COLORREF c = GetPixel(mem, x, y);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return c;
}

}  // namespace gdi_test
