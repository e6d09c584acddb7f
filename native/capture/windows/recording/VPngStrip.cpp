#include "recording/VPngStrip.h"

#include <string.h>

#include <algorithm>

#include "recording/VAdler32.h"
#include "recording/VHuffmanBlocks.h"
#include "recording/VPixels.h"
#include "recording/VPngFilter.h"

namespace {

// zlib's memory comes from the process heap like every other buffer here.
voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
  if (size != 0 && items > UINT32_MAX / size) return Z_NULL;
  return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(items) * size);
}

void ZlibFree(voidpf, voidpf block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

uint8_t* Allocate(size_t bytes) {
  if (bytes == 0 || bytes > INT32_MAX) return nullptr;
  return static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(bytes)));
}

void Free(uint8_t* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace

int VStripPlan::StripRows(int w, int h) {
  if (w <= 0 || h <= 0) return h > 0 ? h : 1;
  const int64_t rowBytes = static_cast<int64_t>(w) * 3 + 1;
  const int64_t byBytes = (MIN_STRIP_BYTES + rowBytes - 1) / rowBytes;
  const int64_t byCount = (static_cast<int64_t>(h) + MAX_STRIPS - 1) / MAX_STRIPS;
  const int64_t rowsPerStrip =
      std::max<int64_t>(MIN_STRIP_ROWS, std::max<int64_t>(byBytes, byCount));
  return static_cast<int>(std::min<int64_t>(rowsPerStrip, h));
}

VStripPlan VStripPlan::For(int w, int h) {
  VStripPlan plan;
  plan.width = w;
  plan.height = h;
  plan.stripRows = StripRows(w, h);
  plan.strips = h > 0 ? (h + plan.stripRows - 1) / plan.stripRows : 1;
  return plan;
}

int VStripPlan::Rows(int strip) const {
  return std::min(height, FirstRow(strip) + stripRows) - FirstRow(strip);
}

size_t VStripPlan::History(int strip) const {
  const size_t before = static_cast<size_t>(FirstRow(strip)) * (RowBytes() + 1);
  return std::min(before, WINDOW);
}

int VStripPlan::HistoryRows(int strip) const {
  const size_t rowBytes = RowBytes() + 1;
  return static_cast<int>((History(strip) + rowBytes - 1) / rowBytes);
}

int VStripPlan::MaxHistoryRows() const { return strips > 1 ? HistoryRows(strips - 1) : 0; }

// zlib's bound for stored blocks, and the empty blocks that end a strip.
size_t VStripPlan::Bound(int strip) const {
  const size_t n = Input(strip);
  return n + (n >> 3) + (n >> 6) + 64;
}

VStripWorker::VStripWorker()
    : stream(),
      ready(false),
      level(6),
      strategy(Z_FILTERED),
      rgb(nullptr),
      filtered(nullptr),
      history(nullptr),
      candidates(nullptr),
      rowCapacity(0),
      rowsCapacity(0),
      historyCapacity(0) {}

VStripWorker::~VStripWorker() {
  if (ready) deflateEnd(&stream);
  FreeBuffers();
}

void VStripWorker::FreeBuffers() {
  Free(rgb);
  Free(filtered);
  Free(history);
  Free(candidates);
  rgb = filtered = history = candidates = nullptr;
  rowCapacity = 0;
  rowsCapacity = 0;
  historyCapacity = 0;
}

bool VStripWorker::Start() {
  if (ready) return true;
  memset(&stream, 0, sizeof stream);
  stream.zalloc = ZlibAlloc;
  stream.zfree = ZlibFree;
  level = 6;
  strategy = Z_FILTERED;
  ready = deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
  return ready;
}

bool VStripWorker::Fit(const VStripPlan& plan) {
  const size_t rowBytes = plan.RowBytes();
  const int rows = std::min(plan.stripRows, plan.height);
  const int historyRows = plan.MaxHistoryRows();
  if (rowBytes <= rowCapacity && rows <= rowsCapacity && historyRows <= historyCapacity) {
    return true;
  }
  const size_t wantRow = std::max(rowBytes, rowCapacity);
  const int wantRows = std::max(rows, rowsCapacity);
  const int wantHistory = std::max(historyRows, historyCapacity);
  FreeBuffers();
  rgb = Allocate((static_cast<size_t>(wantHistory) + 1 + wantRows) * wantRow);
  filtered = Allocate(static_cast<size_t>(wantRows) * (wantRow + 1));
  history = Allocate(static_cast<size_t>(std::max(wantHistory, 1)) * (wantRow + 1));
  candidates = Allocate(5 * wantRow);
  if (!rgb || !filtered || !history || !candidates) {
    FreeBuffers();
    return false;
  }
  rowCapacity = wantRow;
  rowsCapacity = wantRows;
  historyCapacity = wantHistory;
  return true;
}

bool VStripWorker::Encode(const BITMAPINFOHEADER* dib, const VRect& rect, const VStripPlan& plan,
                          int strip, uint8_t* out, VStripOutput* result) {
  const size_t rowBytes = plan.RowBytes();
  const int first = plan.FirstRow(strip);
  const int rows = plan.Rows(strip);
  // The row above the strip is converted too: Up, Average and Paeth read it.
  const int above = first > 0 ? 1 : 0;
  uint8_t* const top = rgb + static_cast<size_t>(historyCapacity) * rowCapacity;
  ConvertDibRectToRgb(dib, VRect{rect.x, rect.y + first - above, rect.width, rows + above},
                      top + (1 - above) * rowBytes, rowBytes);
  VFilterStats stats = {0, 0, 0, 0};
  uint8_t* row = top + rowBytes;
  uint8_t* into = filtered;
  for (int r = 0; r < rows; ++r) {
    FilterPngRow(row, first + r > 0 ? row - rowBytes : nullptr, rowBytes, into, candidates, &stats);
    row += rowBytes;
    into += rowBytes + 1;
  }

  const size_t input = plan.Input(strip);
  if (PrefersRunLengths(stats)) stats.runs = CountRuns(filtered, input);
  const VDeflateChoice choice = ChooseDeflate(stats);
  const bool last = strip == plan.strips - 1;
  // Only level 6 matches at a distance; the history is worth its filtering
  // there alone.
  const size_t historyLength = choice == VDeflateChoice::LEVEL6 ? plan.History(strip) : 0;
  const uint8_t* const dictionary = historyLength ? FilterHistory(dib, rect, plan, strip) : nullptr;
  if (choice == VDeflateChoice::HUFFMAN_ONLY) {
    result->length = VHuffmanBlocks::Write(filtered, input, last, out);
  } else if (!Deflate(choice, dictionary, historyLength, input, last, out, plan.Bound(strip),
                      &result->length)) {
    return false;
  }
  result->adler = Adler32(1, filtered, input);
  result->crc = static_cast<uint32_t>(crc32(0, out, static_cast<uInt>(result->length)));
  result->fastest = choice != VDeflateChoice::LEVEL6;
  return true;
}

const uint8_t* VStripWorker::FilterHistory(const BITMAPINFOHEADER* dib, const VRect& rect,
                                           const VStripPlan& plan, int strip) {
  const size_t rowBytes = plan.RowBytes();
  const int first = plan.FirstRow(strip);
  const int count = plan.HistoryRows(strip);
  // The strip's own conversion left the last history row just above the
  // strip; the rows before it, and the row above them, are converted now.
  uint8_t* const lastRow = rgb + static_cast<size_t>(historyCapacity) * rowCapacity;
  const int from = std::max(0, first - count - 1);
  const int converted = first - 1 - from;
  ConvertDibRectToRgb(dib, VRect{rect.x, rect.y + from, rect.width, converted},
                      lastRow - static_cast<size_t>(converted) * rowBytes, rowBytes);
  VFilterStats ignored = {0, 0, 0, 0};
  uint8_t* into = history;
  for (int y = first - count; y < first; ++y) {
    const uint8_t* row = lastRow - static_cast<size_t>(first - 1 - y) * rowBytes;
    FilterPngRow(row, y > 0 ? row - rowBytes : nullptr, rowBytes, into, candidates, &ignored);
    into += rowBytes + 1;
  }
  return into - plan.History(strip);
}

bool VStripWorker::Deflate(VDeflateChoice choice, const uint8_t* dictionary,
                           size_t dictionaryLength, size_t input, bool last, uint8_t* out,
                           size_t room, size_t* length) {
  const int wantLevel = choice == VDeflateChoice::STORED   ? 0
                        : choice == VDeflateChoice::LEVEL6 ? 6
                                                           : 1;
  const int wantStrategy = choice == VDeflateChoice::RUN_LENGTHS ? Z_RLE
                           : choice == VDeflateChoice::LEVEL6    ? Z_FILTERED
                                                                 : Z_DEFAULT_STRATEGY;
  // After the reset the stream holds nothing, so switching its parameters
  // writes nothing: the strip is deflated as by a stream made for them.
  if (deflateReset(&stream) != Z_OK) return false;
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(room);
  if (wantLevel != level || wantStrategy != strategy) {
    if (deflateParams(&stream, wantLevel, wantStrategy) != Z_OK) return false;
    level = wantLevel;
    strategy = wantStrategy;
  }
  if (dictionaryLength &&
      deflateSetDictionary(&stream, dictionary, static_cast<uInt>(dictionaryLength)) != Z_OK) {
    return false;
  }
  stream.next_in = filtered;
  stream.avail_in = static_cast<uInt>(input);
  const int status = deflate(&stream, last ? Z_FINISH : Z_BLOCK);
  const bool done =
      last ? status == Z_STREAM_END
           : status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0 && EndOnAByte();
  if (!done) return false;
  *length = room - stream.avail_out;
  return true;
}

// The strip's last block is complete, up to seven of its bits still held.
// Empty blocks of fixed codes (10 bits each) bring an even count to a byte
// boundary in at most three; an odd one takes the sync flush's empty
// stored block (3 bits, the padding, 4 bytes).
bool VStripWorker::EndOnAByte() {
  unsigned pending = 0;
  int bits = 0;
  if (deflatePending(&stream, &pending, &bits) != Z_OK) return false;
  if (bits & 1) return deflate(&stream, Z_SYNC_FLUSH) == Z_OK && stream.avail_out > 0;
  if (bits == 0) return true;
  for (; bits & 7; bits += 10) {
    // Not final, fixed codes (01), then the end-of-block code, seven zeros.
    if (deflatePrime(&stream, 10, 2) != Z_OK) return false;
  }
  // The whole bytes now held go out.
  return deflate(&stream, Z_BLOCK) == Z_OK && stream.avail_out > 0 &&
         deflatePending(&stream, &pending, &bits) == Z_OK && pending == 0 && bits == 0;
}
