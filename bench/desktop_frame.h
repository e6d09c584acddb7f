// A deterministic desktop-like picture for the benchmarks: a gradient
// background, flat window rectangles with shaded title bars, and lines of
// text-like stripes. It compresses roughly as a real desktop does.
#pragma once

#include "platform/win32.h"

void PaintDesktop(BITMAPINFOHEADER* dib);
