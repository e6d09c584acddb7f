#include "recording/VPngEncoder.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "bridge/VLogger.h"
#include "recording/VCaptureInterrupt.h"
#include "recording/VDib.h"
#include "recording/VPixels.h"
#include "recording/VPngFilter.h"

// How the stream is made, and where it departs from png_write_image:
//
// - Rows are filtered here, by libpng's default rule (VPngFilter), so the
//   filtered rows are the ones libpng would deflate.
// - The filtered rows are cut into strips (StripRows); each strip is
//   filtered and deflated as a raw deflate stream of its own, on whichever
//   of the encoder's threads takes it. Every strip but the last ends with
//   Z_SYNC_FLUSH, which closes its last block on a byte boundary without
//   ending the stream, so the strips laid end to end are one deflate stream;
//   the last ends with Z_FINISH. One zlib header goes in front, and the
//   strips' Adler-32s, joined with adler32_combine, behind. A strip starts
//   with an empty window: matches never reach back into the strip before.
// - Each strip's strategy follows what its filtered rows show: when fewer
//   than half of the filtered bytes are zero (noise, video, photographs),
//   Z_RLE, which there compresses as well as level 6 at a fraction of the
//   time; otherwise (flat areas, text) level 6 with Z_FILTERED, libpng's own
//   choice, whose long matches such content needs. libpng's defaults give
//   way here, for speed: the pixels are the same, the compressed bytes not.
// - libpng still writes the signature, IHDR and the chunk framing; the zlib
//   stream goes out as one IDAT chunk and IEND after it, both through
//   png_write_chunk, since png_write_end knows of no IDAT it did not write.
// - The strips of one image, and so the bytes, do not depend on how many
//   threads there are or how they were scheduled.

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

// libpng's and zlib's memory comes from the process heap like every other
// buffer here; zlib's streams are made on the calling thread only.
png_voidp PngAlloc(png_structp, png_alloc_size_t size) {
  return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size));
}

void PngFree(png_structp, png_voidp block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
  if (size != 0 && items > UINT32_MAX / size) return Z_NULL;
  return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(items) * size);
}

void ZlibFree(voidpf, voidpf block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  VByteBuffer* output = static_cast<VByteBuffer*>(png_get_io_ptr(png));
  if (length > UINT32_MAX || !output->Append(data, static_cast<uint32_t>(length))) {
    png_error(png, "Unable to grow the PNG buffer");
  }
}

void FlushData(png_structp) {}

void* AllocateArray(int64_t count, size_t elementSize) {
  if (count <= 0 || count > INT32_MAX / static_cast<int64_t>(elementSize)) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(count) * elementSize);
}

// Room for a strip of n filtered bytes deflated with either strategy: zlib's
// bound for stored blocks, and the sync flush's empty block.
size_t DeflatedBound(size_t n) { return n + (n >> 3) + (n >> 6) + 64; }

enum { STRATEGY_RLE = 0, STRATEGY_LEVEL6 = 1, STRATEGIES = 2 };

// The two streams each thread may deflate a strip with.
struct ThreadStreams {
  z_stream streams[STRATEGIES];
  bool ready[STRATEGIES];
};

bool StartStream(z_stream* z, int strategy) {
  memset(z, 0, sizeof *z);
  z->zalloc = ZlibAlloc;
  z->zfree = ZlibFree;
  return strategy == STRATEGY_RLE ? deflateInit2(z, 1, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK
                                  : deflateInit2(z, 6, Z_DEFLATED, -15, 8, Z_FILTERED) == Z_OK;
}

int ChooseStrategy(const VFilterStats& stats) {
  return PrefersRunLengths(stats) ? STRATEGY_RLE : STRATEGY_LEVEL6;
}

struct StripResult {
  size_t offset;  // in the deflated buffer
  size_t length;  // deflated bytes
  size_t input;   // filtered bytes
  uint32_t adler;
  int strategy;
};

// One image's strips, shared by the threads that deflate them.
struct StripJob {
  uint8_t* const* rows;
  size_t rowBytes;  // RGB bytes of a row, without the filter-type byte
  int height;
  int stripRows;
  int strips;
  uint8_t* filtered;
  uint8_t* deflated;
  uint8_t* scratch;  // 5 × rowBytes per thread
  ThreadStreams* streams;
  StripResult results[VPngEncoder::MAX_STRIPS];
  std::atomic<int> next{0};
  std::atomic<bool> abandoned{false};
  std::atomic<bool> failed{false};

  void Filter(int strip, int thread, VFilterStats* stats) {
    const int first = strip * stripRows;
    const int end = std::min(height, first + stripRows);
    uint8_t* out = filtered + static_cast<size_t>(first) * (rowBytes + 1);
    uint8_t* own = scratch + static_cast<size_t>(thread) * 5 * rowBytes;
    for (int row = first; row < end; ++row) {
      FilterPngRow(rows[row], row > 0 ? rows[row - 1] : nullptr, rowBytes, out, own, stats);
      out += rowBytes + 1;
    }
  }

  // The strategy's stream must be ready (StartStream) on this thread.
  bool Deflate(int strip, int thread) {
    StripResult& result = results[strip];
    z_stream* z = &streams[thread].streams[result.strategy];
    const uint8_t* in = filtered + static_cast<size_t>(strip) * stripRows * (rowBytes + 1);
    if (deflateReset(z) != Z_OK) return false;
    z->next_in = const_cast<Bytef*>(in);
    z->avail_in = static_cast<uInt>(result.input);
    z->next_out = deflated + result.offset;
    const uInt room = static_cast<uInt>(DeflatedBound(result.input));
    z->avail_out = room;
    const bool last = strip == strips - 1;
    const int status = deflate(z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done =
        last ? status == Z_STREAM_END : status == Z_OK && z->avail_in == 0 && z->avail_out > 0;
    result.length = room - z->avail_out;
    result.adler = static_cast<uint32_t>(adler32(1, in, static_cast<uInt>(result.input)));
    return done;
  }

  // Takes strips until none is left; gives up, leaving the rest, once a
  // pause, stop or cancel is pending.
  void Work(int thread) {
    while (!abandoned.load(std::memory_order_relaxed)) {
      if (VCaptureInterrupt::Pending()) {
        abandoned = true;
        return;
      }
      const int strip = next.fetch_add(1);
      if (strip >= strips) return;
      VFilterStats stats = {0, 0};
      Filter(strip, thread, &stats);
      results[strip].strategy = ChooseStrategy(stats);
      if (!Deflate(strip, thread)) failed = true;
    }
  }
};

}  // namespace

// Threads that live as long as the encoder and deflate strips with the
// calling thread. They call nothing of the system: only the filter, zlib
// and the interrupt mark.
class VPngWorkers {
public:
  explicit VPngWorkers(int count) {
    for (int i = 0; i < count; ++i) {
      try {
        threads.emplace_back(&VPngWorkers::Main, this, i + 1);
      } catch (const std::system_error&) {
        break;  // fewer helpers; the calling thread still does its share
      }
    }
  }

  ~VPngWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      quitting = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads) thread.join();
  }

  int Count() const { return static_cast<int>(threads.size()); }

  // The job on every thread, this one as thread 0; back when all are done.
  void Run(StripJob* work) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      job = work;
      running = Count();
      ++generation;
    }
    wake.notify_all();
    work->Work(0);
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this]() { return running == 0; });
    job = nullptr;
  }

private:
  void Main(int index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&]() { return quitting || generation != seen; });
      if (quitting) return;
      seen = generation;
      StripJob* work = job;
      lock.unlock();
      work->Work(index);
      lock.lock();
      if (--running == 0) done.notify_one();
    }
  }

  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  StripJob* job = nullptr;
  uint64_t generation = 0;
  int running = 0;
  bool quitting = false;
};

namespace {

int DefaultThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(1, std::min(4, cores - 1));
}

void EndStreams(ThreadStreams* streams, int count) {
  for (int t = 0; t < count; ++t) {
    for (int s = 0; s < STRATEGIES; ++s) {
      if (streams[t].ready[s]) deflateEnd(&streams[t].streams[s]);
      streams[t].ready[s] = false;
    }
  }
}

void StartStreamOrFail(png_structp png, ThreadStreams* streams, int thread, int strategy) {
  if (!StartStream(&streams[thread].streams[strategy], strategy)) {
    png_error(png, "zlib cannot start deflating");
  }
  streams[thread].ready[strategy] = true;
}

// What WritePng needs besides libpng's structures.
struct ImageWork {
  StripJob* job;
  VPngWorkers* workers;  // null: the calling thread alone
  ThreadStreams* streams;
  int threads;  // streams to make: the calling thread and each worker
  int w;
  int h;
  bool interrupted;
};

// The strips' streams as one zlib stream in one IDAT chunk, then IEND.
void WriteImageData(png_structp png, const StripJob& job) {
  bool rle = false;
  png_uint_32 length = 2 + 4;
  for (int k = 0; k < job.strips; ++k) {
    if (job.results[k].length > PNG_UINT_31_MAX - length) png_error(png, "image too large");
    length += static_cast<png_uint_32>(job.results[k].length);
    rle = rle || job.results[k].strategy == STRATEGY_RLE;
  }
  // A 32K window; the level field (informative only) says "fastest" when
  // any strip took run lengths, else "default". Both are multiples of 31.
  const uint8_t header[2] = {0x78, static_cast<uint8_t>(rle ? 0x01 : 0x9C)};
  uint32_t adler = job.results[0].adler;
  for (int k = 1; k < job.strips; ++k) {
    adler = static_cast<uint32_t>(
        adler32_combine(adler, job.results[k].adler, static_cast<z_off_t>(job.results[k].input)));
  }
  uint8_t trailer[4];
  png_save_uint_32(trailer, adler);

  png_write_chunk_start(png, reinterpret_cast<png_const_bytep>("IDAT"), length);
  png_write_chunk_data(png, header, sizeof header);
  for (int k = 0; k < job.strips; ++k) {
    png_write_chunk_data(png, job.deflated + job.results[k].offset, job.results[k].length);
  }
  png_write_chunk_data(png, trailer, sizeof trailer);
  png_write_chunk_end(png);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
}

// libpng reports errors by longjmp back to the setjmp here. Nothing in this
// frame or in the functions it calls that may jump has a destructor, so the
// jump skips no cleanup; the strips' threads are never running then.
bool WritePng(png_structp png, png_infop info, VByteBuffer* output, ImageWork* work) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, output, WriteData, FlushData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(work->w), static_cast<png_uint_32>(work->h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);

  StripJob& job = *work->job;
  if (job.strips == 1) {
    // No hand-off: the calling thread filters first and then makes only
    // the stream that the strip's content asks for.
    VFilterStats stats = {0, 0};
    job.Filter(0, 0, &stats);
    job.results[0].strategy = ChooseStrategy(stats);
    StartStreamOrFail(png, work->streams, 0, job.results[0].strategy);
    if (!job.Deflate(0, 0)) png_error(png, "zlib cannot deflate the image");
  } else {
    for (int t = 0; t < work->threads; ++t) {
      for (int s = 0; s < STRATEGIES; ++s) StartStreamOrFail(png, work->streams, t, s);
    }
    if (work->workers) {
      work->workers->Run(&job);
    } else {
      job.Work(0);
    }
    if (job.abandoned) {
      work->interrupted = true;
      return false;
    }
    if (job.failed) png_error(png, "zlib cannot deflate the image");
  }
  WriteImageData(png, job);
  return true;
}

}  // namespace

VPngEncoder::VPngEncoder(int threads)
    : width(0),
      height(0),
      rgb(nullptr),
      output(nullptr),
      rows(nullptr),
      filtered(nullptr),
      deflated(nullptr),
      scratch(nullptr),
      interrupted(false),
      threads(threads > 0 ? std::min(threads, MAX_STRIPS) : DefaultThreads()),
      workers(nullptr) {}

VPngEncoder::~VPngEncoder() { Release(); }

void VPngEncoder::Release() {
  // The workers end before the buffers they might read go.
  delete workers;
  workers = nullptr;
  for (uint8_t* block : {rgb, filtered, deflated, scratch}) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
  }
  delete output;
  if (rows) HeapFree(GetProcessHeap(), 0, rows);
  width = 0;
  height = 0;
  rgb = nullptr;
  output = nullptr;
  rows = nullptr;
  filtered = nullptr;
  deflated = nullptr;
  scratch = nullptr;
}

int VPngEncoder::StripRows(int w, int h) {
  if (w <= 0 || h <= 0) return h > 0 ? h : 1;
  const int64_t rowBytes = static_cast<int64_t>(w) * 3 + 1;
  const int64_t byBytes = (MIN_STRIP_BYTES + rowBytes - 1) / rowBytes;
  const int64_t byCount = (static_cast<int64_t>(h) + MAX_STRIPS - 1) / MAX_STRIPS;
  const int64_t rowsPerStrip =
      std::max<int64_t>(MIN_STRIP_ROWS, std::max<int64_t>(byBytes, byCount));
  return static_cast<int>(std::min<int64_t>(rowsPerStrip, h));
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
  // Within INT32_MAX, as rgb is: (3w + 1) h <= 4wh, and the bound adds 1/7.
  const int64_t filteredBytes = (static_cast<int64_t>(width) * 3 + 1) * height;
  const int64_t deflatedBytes =
      filteredBytes + (filteredBytes >> 3) + (filteredBytes >> 6) + 64 * MAX_STRIPS;
  filtered = static_cast<uint8_t*>(AllocateArray(filteredBytes, 1));
  deflated = static_cast<uint8_t*>(AllocateArray(deflatedBytes, 1));
  scratch = static_cast<uint8_t*>(AllocateArray(static_cast<int64_t>(width) * 15 * threads, 1));
  if (!filtered || !deflated || !scratch) {
    VLogger::Error("VPngEncoder::Encode Unable to allocate filter buffers");
    Release();
    return false;
  }
  return true;
}

VByteBuffer* VPngEncoder::Encode(const BITMAPINFOHEADER* dib, const VRect* rect) {
  interrupted = false;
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

  const int stripRows = StripRows(w, h);
  if (h > stripRows && VCaptureInterrupt::Pending()) {
    interrupted = true;
    VLogger::Debug("VPngEncoder::Encode given up: a pause, stop or cancel is pending");
    return nullptr;
  }
  // Only the rows and columns that the rectangle shows are converted, each
  // to its place in rgb: the filter reads nothing else of it.
  ConvertDibRectToRgb(dib, VRect{x, y, w, h}, rgb + (static_cast<size_t>(y) * width + x) * 3,
                      static_cast<size_t>(width) * 3);
  output->length = 0;
  for (int i = 0; i < h; ++i) {
    rows[i] = rgb + ((static_cast<size_t>(y) + i) * width + x) * 3;
  }

  StripJob job;
  job.rows = rows;
  job.rowBytes = static_cast<size_t>(w) * 3;
  job.height = h;
  job.stripRows = stripRows;
  job.strips = h > 0 ? (h + job.stripRows - 1) / job.stripRows : 1;
  job.filtered = filtered;
  job.deflated = deflated;
  job.scratch = scratch;
  size_t offset = 0;
  for (int k = 0; k < job.strips; ++k) {
    const int first = k * job.stripRows;
    const int count = std::min(h, first + job.stripRows) - first;
    job.results[k] =
        StripResult{offset, 0, static_cast<size_t>(count) * (job.rowBytes + 1), 1, STRATEGY_LEVEL6};
    offset += DeflatedBound(job.results[k].input);
  }
  ThreadStreams streams[MAX_STRIPS];
  memset(streams, 0, sizeof streams);
  job.streams = streams;

  ImageWork work = {&job, nullptr, streams, 1, w, h, false};
  if (job.strips > 1 && threads > 1) {
    if (!workers) workers = new (std::nothrow) VPngWorkers(threads - 1);
    if (workers && workers->Count() > 0) {
      work.workers = workers;
      work.threads = workers->Count() + 1;
    }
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
  const bool written = WritePng(png, info, output, &work);
  EndStreams(streams, MAX_STRIPS);
  png_destroy_write_struct(&png, &info);
  if (work.interrupted) {
    interrupted = true;
    VLogger::Debug("VPngEncoder::Encode given up: a pause, stop or cancel is pending");
    return nullptr;
  }
  if (!written) {
    VLogger::Error("VPngEncoder::Encode PNG error: %s", failure.message);
    return nullptr;
  }
  return output;
}
