// Turns a rectangle of a screen DIB (VScreenshot) into a PNG stream in
// memory, its rows converted by the loop the raw images use too
// (ConvertDibRectToRgb). One encoder serves a whole session: its buffers are
// allocated on first use, at the size of that first DIB, and reused for
// every image.
//
// The pixels are libpng's own (same filters, chosen by libpng's rule) but the
// deflating is done here, in strips of rows on several threads (see the .cpp
// for how the strips make one stream and how each strip's strategy is
// chosen); libpng writes the signature, the header and the chunks.
#pragma once

#include <stdint.h>

#include "bridge/VRect.h"
#include "platform/win32.h"
#include "recording/VByteBuffer.h"

class VPngWorkers;

class VPngEncoder {
public:
  static constexpr uint32_t OUTPUT_CAPACITY = 102400;
  // Strips: a few dozen rows at least, a few tens of kilobytes at least,
  // and never more strips than this.
  static constexpr int MAX_STRIPS = 16;
  static constexpr int MIN_STRIP_ROWS = 32;
  static constexpr int MIN_STRIP_BYTES = 65536;

  // threads: how many threads deflate one image, the calling one included;
  // 0 chooses min(4, cores - 1), so the recorded application keeps a core.
  explicit VPngEncoder(int threads = 0);
  ~VPngEncoder();

  // The PNG of rect (relative to the DIB's top-left corner; null: the whole
  // DIB) in the encoder's own output buffer, valid until the next Encode or
  // Release; null on failure, which is logged. Null too, unlogged and with
  // interrupted set, when a pause, stop or cancel was pending
  // (VCaptureInterrupt) before the last strip was deflated.
  VByteBuffer* Encode(const BITMAPINFOHEADER* dib, const VRect* rect);

  // Frees every buffer and ends the worker threads; the next Encode starts
  // from scratch.
  void Release();

  // Rows per strip for an image of w × h pixels; the last strip may be
  // shorter. A single strip is deflated on the calling thread alone.
  static int StripRows(int w, int h);

  int32_t width;
  int32_t height;
  uint8_t* rgb;         // width × height × 3: top-down RGB rows
  VByteBuffer* output;  // the latest PNG stream
  uint8_t** rows;       // height row pointers into rgb
  uint8_t* filtered;    // height × (width × 3 + 1): the rows as PNG filtered them
  uint8_t* deflated;    // the strips' raw deflate streams, one after another
  uint8_t* scratch;     // per thread: the candidate rows of the filter choice
  bool interrupted;     // the last Encode gave up for a pending request
  int threads;

private:
  bool Allocate(const BITMAPINFOHEADER* dib);

  VPngWorkers* workers;

  VPngEncoder(const VPngEncoder&) = delete;
  VPngEncoder& operator=(const VPngEncoder&) = delete;
};
