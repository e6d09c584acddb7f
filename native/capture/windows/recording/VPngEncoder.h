// Turns a rectangle of a screen DIB (VScreenshot) into a PNG stream in
// memory. One encoder serves a whole session: its threads, their zlib
// streams and buffers are made on first use and kept for every image.
//
// The pixels are libpng's own (same filters, chosen by libpng's rule) but
// the rows are converted, filtered and deflated here, in strips on several
// threads (VPngStrip; see the .cpp for how the strips make one stream);
// libpng writes the signature and the header.
#pragma once

#include <stdint.h>

#include "bridge/VRect.h"
#include "platform/win32.h"
#include "recording/VByteBuffer.h"
#include "recording/VPngStrip.h"

class VWorkerPool;

enum class VPngResult {
  WRITTEN,   // Stream() holds the PNG
  FAILED,    // logged
  GIVEN_UP,  // the "give up?" question said yes before the last strip
};

class VPngEncoder {
public:
  static constexpr uint32_t OUTPUT_CAPACITY = 102400;
  static constexpr int MAX_STRIPS = VStripPlan::MAX_STRIPS;

  // Asked between strips, from any of the encoder's threads at once: true
  // gives the image up. Asked only of an image of several strips.
  typedef bool (*GiveUp)();

  // threads: how many threads encode one image, the calling one included;
  // 0 chooses min(4, cores - 1), so the recorded application keeps a core.
  explicit VPngEncoder(int threads = 0);
  ~VPngEncoder();

  // The PNG of rect (relative to the DIB's top-left corner; null: the whole
  // DIB) into Stream(), valid until the next Encode or Release.
  VPngResult Encode(const BITMAPINFOHEADER* dib, const VRect* rect, GiveUp giveUp = nullptr);
  const VByteBuffer* Stream() const { return output; }

  // Frees every buffer and ends the threads; the next Encode starts from
  // scratch.
  void Release();

  // Rows per strip for an image of w × h pixels (VStripPlan).
  static int StripRows(int w, int h) { return VStripPlan::StripRows(w, h); }

  // The threads that encoded the last image of several strips.
  int ThreadsInUse() const;

private:
  bool Check(const BITMAPINFOHEADER* dib, const VRect* rect, VRect* area);
  bool Prepare(const VStripPlan& plan, int* threadsToUse);
  VPngResult EncodeStrips(const BITMAPINFOHEADER* dib, const VRect& area, const VStripPlan& plan,
                          int threadsToUse, GiveUp giveUp);

  int32_t width;
  int32_t height;
  int threads;
  VByteBuffer* output;
  VStripWorker* workers;  // `threads` of them, one per thread of the pool
  VWorkerPool* pool;

  VPngEncoder(const VPngEncoder&) = delete;
  VPngEncoder& operator=(const VPngEncoder&) = delete;
};
