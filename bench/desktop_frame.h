// A deterministic desktop-like picture for the benchmarks: a gradient
// background, flat window rectangles with shaded title bars, and lines of
// text-like stripes. It compresses roughly as a real desktop does.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

void PaintDesktop(BITMAPINFOHEADER* dib);

// The harness's busy windows, as the benchmarks encode them: every pixel
// random (noise that no PNG compresses), or smooth colour bands moving with
// the frame number under three bits of noise (video-like).
void PaintNoise(BITMAPINFOHEADER* dib, uint32_t seed);
void PaintVideoBands(BITMAPINFOHEADER* dib, long frame);

// A screen half page, half video: about 45 % of every row one flat colour,
// the rest the video bands.
void PaintHalfFlat(BITMAPINFOHEADER* dib, long frame);

// A photograph-like frame: smooth light, a coarse texture and a fine grain.
void PaintTexture(BITMAPINFOHEADER* dib);
