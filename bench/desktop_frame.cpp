#include "desktop_frame.h"

#include <stdint.h>
#include <string.h>

#include "recording/VScreenshot.h"

namespace {

struct Canvas {
  BITMAPINFOHEADER* dib;
  int width;
  int height;

  // Screen coordinates, top-down.
  void Put(int x, int y, uint32_t bgrx) { memcpy(DibRow(dib, y) + 4 * x, &bgrx, 4); }

  // Clips only at the right and bottom edges, so left and top must not be negative.
  void Fill(int left, int top, int w, int h, uint32_t bgrx) {
    for (int y = top; y < top + h && y < height; ++y)
      for (int x = left; x < left + w && x < width; ++x) Put(x, y, bgrx);
  }
};

uint32_t Bgrx(int r, int g, int b) {
  return static_cast<uint32_t>(b & 0xFF) | static_cast<uint32_t>(g & 0xFF) << 8 |
         static_cast<uint32_t>(r & 0xFF) << 16;
}

uint32_t NextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  // The low bits of such a generator repeat after short periods, so they are dropped.
  return state >> 8;
}

// Nothing is clipped to the canvas, so the rectangle must lie inside it. With h = 30 one line
// fits, at offset 6; the next, at 21, fails 21 + 9 < 30.
void PaintText(Canvas& canvas, int left, int top, int w, int h, uint32_t ink, uint32_t& seed) {
  for (int line = top + 6; line + 9 < top + h; line += 15) {
    int x = left + 8;
    while (x < left + w - 16) {
      const int word = 12 + static_cast<int>(NextRandom(seed) % 60);
      for (int cx = x; cx < x + word && cx < left + w - 8; ++cx) {
        const uint32_t glyph = NextRandom(seed);
        for (int cy = 0; cy < 9; ++cy) {
          if (glyph >> cy & 1) canvas.Put(cx, line + cy, ink);
        }
      }
      x += word + 6;
    }
  }
}

void PaintWindow(Canvas& canvas, int left, int top, int w, int h, uint32_t& seed) {
  canvas.Fill(left, top, w, h, Bgrx(236, 236, 236));
  for (int y = 0; y < 24; ++y)
    canvas.Fill(left, top + y, w, 1, Bgrx(40 + y * 2, 80 + y * 3, 160 + y * 3));
  canvas.Fill(left + 2, top + 26, w - 4, h - 28, Bgrx(255, 255, 255));
  PaintText(canvas, left + 2, top + 26, w - 4, h - 28, Bgrx(24, 24, 32), seed);
}

}  // namespace

void PaintDesktop(BITMAPINFOHEADER* dib) {
  Canvas canvas = {dib, dib->biWidth, dib->biHeight};
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x)
      canvas.Put(x, y,
                 Bgrx(20 + x * 40 / canvas.width, 60 + y * 90 / canvas.height,
                      120 + y * 100 / canvas.height));
  // One seed runs on through all the text, so no window restarts the same words.
  uint32_t seed = 12345;
  const int w = canvas.width, h = canvas.height;
  PaintWindow(canvas, w / 20, h / 15, w / 2, h / 2, seed);
  PaintWindow(canvas, w * 2 / 5, h / 4, w / 2, h * 3 / 5, seed);
  PaintWindow(canvas, w / 8, h * 3 / 5, w / 4, h / 4, seed);
  canvas.Fill(0, h - 30, w, 30, Bgrx(30, 30, 48));  // task bar
  PaintText(canvas, 40, h - 30, w / 3, 30, Bgrx(220, 220, 220), seed);
}

void PaintNoise(BITMAPINFOHEADER* dib, uint32_t seed) {
  Canvas canvas = {dib, dib->biWidth, dib->biHeight};
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      // A zero seed would stay zero here and paint the whole frame black.
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      canvas.Put(x, y, seed & 0x00FFFFFF);
    }
  }
}

void PaintVideoBands(BITMAPINFOHEADER* dib, long frame) {
  Canvas canvas = {dib, dib->biWidth, dib->biHeight};
  // Restarts on each call, so the noise stays put while the bands move.
  uint32_t seed = 0x9E3779B9u;
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t noise = (seed >> 28) & 0x07;
      const uint32_t r = static_cast<uint32_t>(x + frame * 3) & 0xFF;
      const uint32_t g = static_cast<uint32_t>(y + frame * 2) & 0xFF;
      const uint32_t b = static_cast<uint32_t>((x + y) / 2 + frame) & 0xFF;
      canvas.Put(x, y, ((r ^ noise) << 16) | ((g ^ noise) << 8) | (b ^ noise));
    }
  }
}

void PaintHalfFlat(BITMAPINFOHEADER* dib, long frame) {
  PaintVideoBands(dib, frame);
  Canvas canvas = {dib, dib->biWidth, dib->biHeight};
  // The left 45 % of every row is the page behind the video.
  canvas.Fill(0, 0, canvas.width * 45 / 100, canvas.height, Bgrx(242, 242, 238));
}

void PaintTexture(BITMAPINFOHEADER* dib) {
  Canvas canvas = {dib, dib->biWidth, dib->biHeight};
  // A photograph's kind of content: smooth light over the frame, a coarse
  // texture that no two rows repeat, and a fine grain on top.
  uint32_t seed = 0x2545F491u;
  const int cell = 16;
  const int cellsX = canvas.width / cell + 2;
  uint8_t* lattice = new uint8_t[static_cast<size_t>(cellsX) * (canvas.height / cell + 2)];
  for (int i = 0; i < cellsX * (canvas.height / cell + 2); ++i) {
    seed = seed * 1664525u + 1013904223u;
    lattice[i] = static_cast<uint8_t>(seed >> 24);
  }
  for (int y = 0; y < canvas.height; ++y) {
    const int cy = y / cell, fy = y % cell;
    for (int x = 0; x < canvas.width; ++x) {
      const int cx = x / cell, fx = x % cell;
      const int a = lattice[cy * cellsX + cx], b = lattice[cy * cellsX + cx + 1];
      const int c = lattice[(cy + 1) * cellsX + cx], d = lattice[(cy + 1) * cellsX + cx + 1];
      const int top = a * (cell - fx) + b * fx, bottom = c * (cell - fx) + d * fx;
      const int texture = (top * (cell - fy) + bottom * fy) / (cell * cell);
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 29) - 4;
      const int light = 40 + x * 80 / canvas.width + y * 60 / canvas.height;
      auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
      canvas.Put(x, y,
                 Bgrx(clamp(light + texture / 3 + grain), clamp(light / 2 + texture / 2 + grain),
                      clamp(texture * 3 / 4 + grain)));
    }
  }
  delete[] lattice;
}
