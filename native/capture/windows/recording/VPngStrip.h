// How the PNG encoder cuts an image into strips of rows, and what one
// thread does with one strip: its rows converted from the DIB, filtered by
// libpng's rule (VPngFilter), deflated as a raw deflate stream of its own
// and checksummed, all in buffers of the thread's own.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

#include "bridge/VRect.h"
#include "platform/win32.h"
#include "recording/VPngFilter.h"

// The strips of a rectangle of w × h pixels: a few dozen rows at least, a
// few tens of kilobytes at least, never more than MAX_STRIPS; the last may
// be shorter. They depend on the rectangle only, never on the threads.
// Thirty-two strips keep four threads busy to the end of a screen whose
// strips cost unevenly (text in some, flat colour in others).
struct VStripPlan {
  static constexpr int MAX_STRIPS = 32;
  // The deflate window: what a strip may refer back to of the one before.
  static constexpr size_t WINDOW = 32768;
  static constexpr int MIN_STRIP_ROWS = 32;
  static constexpr int MIN_STRIP_BYTES = 65536;

  int width;
  int height;
  int stripRows;
  int strips;

  static VStripPlan For(int w, int h);
  static int StripRows(int w, int h);

  size_t RowBytes() const { return static_cast<size_t>(width) * 3; }
  int FirstRow(int strip) const { return strip * stripRows; }
  int Rows(int strip) const;
  // Filtered bytes of a strip, the filter-type bytes included.
  size_t Input(int strip) const { return static_cast<size_t>(Rows(strip)) * (RowBytes() + 1); }
  // Room that a strip's deflated bytes always fit in.
  size_t Bound(int strip) const;
  // The filtered bytes just before a strip that deflate may match against
  // (a window's worth, or all there are), and the rows they lie in.
  size_t History(int strip) const;
  int HistoryRows(int strip) const;
  // HistoryRows of any strip of this plan, at most.
  int MaxHistoryRows() const;
};

// What one strip came to.
struct VStripOutput {
  size_t length;   // deflated bytes
  uint32_t adler;  // Adler-32 of its filtered bytes
  uint32_t crc;    // CRC-32 of its deflated bytes
  bool fastest;    // deflated otherwise than at level 6
};

// One thread's means of encoding strips: one zlib stream for its whole
// life, switched between strategies, and the rows of one strip.
class VStripWorker {
public:
  VStripWorker();
  ~VStripWorker();

  // The stream, made once; false when zlib could not have its memory.
  bool Start();
  // Buffers for the strips of plan, grown when they are too small; false
  // when the memory could not be had (the old buffers are gone then).
  bool Fit(const VStripPlan& plan);
  bool Ready() const { return ready; }

  // Strip `strip` of rect (inside the DIB) into out, which has room for
  // plan.Bound(strip) bytes. Every strip but the last ends on a byte
  // boundary, after empty blocks where its last one ends inside a byte, so
  // the strips laid end to end are one deflate stream; a strip at level 6
  // matches against the window of filtered bytes before it, as one stream
  // would. False when zlib fails.
  bool Encode(const BITMAPINFOHEADER* dib, const VRect& rect, const VStripPlan& plan, int strip,
              uint8_t* out, VStripOutput* result);

private:
  z_stream stream;
  bool ready;
  int level;
  int strategy;
  // Top-down RGB: historyCapacity rows before the strip for its history,
  // the row above the strip, the strip's rows.
  uint8_t* rgb;
  uint8_t* filtered;    // the strip's filtered rows
  uint8_t* history;     // the filtered rows of the strip's history
  uint8_t* candidates;  // the filter's five candidate rows
  size_t rowCapacity;   // bytes of a row the buffers hold
  int rowsCapacity;     // rows of a strip the buffers hold
  int historyCapacity;  // rows of history they hold

  void FreeBuffers();
  // The filtered bytes before the strip (plan.History), filtered again
  // here; returns where they start in `history`.
  const uint8_t* FilterHistory(const BITMAPINFOHEADER* dib, const VRect& rect,
                               const VStripPlan& plan, int strip);
  // The filtered strip through zlib, the stream switched to the choice and
  // given the bytes before the strip, if any, to match against.
  // After Z_BLOCK: empty blocks up to the next byte boundary, written out.
  bool EndOnAByte();
  bool Deflate(VDeflateChoice choice, const uint8_t* dictionary, size_t dictionaryLength,
               size_t input, bool last, uint8_t* out, size_t room, size_t* length);

  VStripWorker(const VStripWorker&) = delete;
  VStripWorker& operator=(const VStripWorker&) = delete;
};
