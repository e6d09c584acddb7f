#include "recording/VPngEncoder.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "bridge/VLogger.h"
#include "recording/VWorkerPool.h"

// How the stream is made, and where it departs from png_write_image:
//
// - The image is cut into strips of rows (VStripPlan). Each strip, on
//   whichever of the encoder's threads takes it, has its rows converted
//   from the DIB, filtered by libpng's default rule (VPngFilter) and
//   deflated as a raw deflate stream of its own, straight into its room in
//   the PNG buffer; its thread also sums its Adler-32 and its CRC-32. Every
//   strip but the last ends with Z_BLOCK, which closes its last block
//   without ending the stream, and empty blocks up to a byte boundary (the
//   fewest bits that take it there), so the strips laid end to end are one
//   deflate stream; the last ends with Z_FINISH. A strip at
//   level 6 is handed the window before it (its thread filters those rows
//   again) as a preset dictionary, so its matches reach back into the strip
//   before as one stream's would; the others start with an empty window.
// - A strip's room is zlib's bound for it; as soon as the strips before it
//   are in place, a finished strip is moved down to follow them, by the
//   thread that finished last, while the others go on with later strips.
// - One zlib header goes in front; behind, the strips' Adler-32s joined by
//   adler32_combine. The IDAT chunk around them is framed here, its CRC the
//   strips' CRC-32s joined by crc32_combine: the stream is one IDAT chunk,
//   never read again by one thread after the strips.
// - Each strip's strategy follows what its filtered rows show (the rule is
//   beside PrefersRunLengths): stored blocks for noise, Huffman codes alone
//   for video (written here, VHuffmanBlocks: zlib's take twice the time),
//   run lengths for half-flat screens and photographs, level 6 with
//   Z_FILTERED, libpng's own choice, for flat areas and text. libpng's
//   defaults give way here, for speed: the pixels are the same, the
//   compressed bytes not.
// - libpng writes the signature and IHDR; IEND follows the IDAT chunk.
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

int DefaultThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(1, std::min(4, cores - 1));
}

// libpng reports errors by longjmp back to the setjmp here; nothing in this
// frame has a destructor, so the jump skips no cleanup.
bool WriteHeader(png_structp png, png_infop info, VByteBuffer* output, int w, int h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, output, WriteData, FlushData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

// The signature and IHDR at the start of output, through libpng.
bool WriteSignatureAndHeader(VByteBuffer* output, int w, int h) {
  PngFailure failure = {""};
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &failure, OnPngError,
                                              OnPngWarning, nullptr, PngAlloc, PngFree);
  if (!png) {
    VLogger::Error("VPngEncoder::Encode Unable to allocate png write struct");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    VLogger::Error("VPngEncoder::Encode Unable to allocate png info struct");
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  output->length = 0;
  const bool written = WriteHeader(png, info, output, w, h);
  png_destroy_write_struct(&png, &info);
  if (!written) VLogger::Error("VPngEncoder::Encode PNG error: %s", failure.message);
  return written;
}

// Chunk fields around the IDAT data: length and type before, CRC after.
const size_t CHUNK_HEAD = 8;
const size_t ZLIB_HEAD = 2;
const size_t ZLIB_TAIL = 4;
const size_t CHUNK_TAIL = 4;
const uint8_t IEND[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// One image's strips, taken by the threads in turn.
class StripJob final : public VPoolJob {
public:
  StripJob(const BITMAPINFOHEADER* dib, const VRect& area, const VStripPlan& plan,
           VStripWorker* workers, uint8_t* base, VPngEncoder::GiveUp giveUp)
      : dib(dib), area(area), plan(plan), workers(workers), base(base), giveUp(giveUp) {
    size_t offset = 0;
    for (int k = 0; k < plan.strips; ++k) {
      room[k] = offset;
      offset += plan.Bound(k);
      finished[k] = false;
    }
  }

  // Takes strips until none is left, or one failed, or the question says
  // the image is to be given up.
  bool Run(int worker) override {
    while (!stop.load(std::memory_order_relaxed)) {
      if (giveUp && giveUp()) {
        givenUp = true;
        stop = true;
        break;
      }
      const int strip = next.fetch_add(1);
      if (strip >= plan.strips) break;
      if (!workers[worker].Encode(dib, area, plan, strip, base + room[strip], &results[strip])) {
        failed = true;
        stop = true;
        return false;
      }
      Place(strip);
    }
    return true;
  }

  bool GivenUp() const { return givenUp; }
  bool Failed() const { return failed; }
  // After Run, when neither: every strip in place, end to end from base.
  size_t Length() const { return placedEnd; }
  const VStripOutput& Result(int strip) const { return results[strip]; }

private:
  // Moves every finished strip whose predecessors are in place down behind
  // them, one thread at a time, in order: a strip's new place lies below its
  // room and ends before the room of the next, so no move touches a strip
  // still being written.
  void Place(int strip) {
    std::unique_lock<std::mutex> lock(placing);
    finished[strip] = true;
    if (moving) return;
    moving = true;
    while (placed < plan.strips && finished[placed]) {
      const int k = placed;
      lock.unlock();
      if (placedEnd != room[k]) memmove(base + placedEnd, base + room[k], results[k].length);
      lock.lock();
      placedEnd += results[k].length;
      ++placed;
    }
    moving = false;
  }

  const BITMAPINFOHEADER* const dib;
  const VRect area;
  const VStripPlan& plan;
  VStripWorker* const workers;
  uint8_t* const base;
  const VPngEncoder::GiveUp giveUp;
  size_t room[VStripPlan::MAX_STRIPS];
  VStripOutput results[VStripPlan::MAX_STRIPS];
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> givenUp{false};
  std::atomic<bool> failed{false};
  std::mutex placing;
  bool finished[VStripPlan::MAX_STRIPS];
  bool moving = false;
  int placed = 0;
  size_t placedEnd = 0;
};

// The zlib stream's header and trailer, the IDAT chunk's fields around them,
// and IEND, about the strips that lie end to end at data + headerEnd + 10.
bool FrameImageData(VByteBuffer* output, uint32_t headerEnd, const StripJob& job,
                    const VStripPlan& plan) {
  const size_t strips = job.Length();
  if (strips > PNG_UINT_31_MAX - ZLIB_HEAD - ZLIB_TAIL) {
    VLogger::Error("VPngEncoder::Encode PNG error: image too large");
    return false;
  }
  uint8_t* chunk = output->data + headerEnd;
  bool fastest = false;
  for (int k = 0; k < plan.strips; ++k) fastest = fastest || job.Result(k).fastest;
  png_save_uint_32(chunk, static_cast<png_uint_32>(ZLIB_HEAD + strips + ZLIB_TAIL));
  memcpy(chunk + 4, "IDAT", 4);
  // A 32K window; the level field (informative only) says "fastest" when
  // any strip was deflated otherwise than at level 6, else "default". Both
  // are multiples of 31.
  chunk[8] = 0x78;
  chunk[9] = fastest ? 0x01 : 0x9C;

  uint32_t adler = job.Result(0).adler;
  uLong crc = crc32(0, chunk + 4, 4 + ZLIB_HEAD);
  crc = crc32_combine(crc, job.Result(0).crc, static_cast<z_off_t>(job.Result(0).length));
  for (int k = 1; k < plan.strips; ++k) {
    adler = static_cast<uint32_t>(
        adler32_combine(adler, job.Result(k).adler, static_cast<z_off_t>(plan.Input(k))));
    crc = crc32_combine(crc, job.Result(k).crc, static_cast<z_off_t>(job.Result(k).length));
  }
  uint8_t* tail = chunk + CHUNK_HEAD + ZLIB_HEAD + strips;
  png_save_uint_32(tail, adler);
  crc = crc32(crc, tail, ZLIB_TAIL);
  png_save_uint_32(tail + ZLIB_TAIL, static_cast<png_uint_32>(crc));
  memcpy(tail + ZLIB_TAIL + CHUNK_TAIL, IEND, sizeof IEND);
  output->length =
      static_cast<uint32_t>(tail + ZLIB_TAIL + CHUNK_TAIL + sizeof IEND - output->data);
  return true;
}

}  // namespace

VPngEncoder::VPngEncoder(int threads)
    : width(0),
      height(0),
      threads(threads > 0 ? std::min(threads, VWorkerPool::MAX_THREADS) : DefaultThreads()),
      output(nullptr),
      workers(nullptr),
      pool(nullptr) {}

VPngEncoder::~VPngEncoder() { Release(); }

void VPngEncoder::Release() {
  // The threads end before the buffers they might use go.
  delete pool;
  pool = nullptr;
  delete[] workers;
  workers = nullptr;
  delete output;
  output = nullptr;
  width = 0;
  height = 0;
}

int VPngEncoder::ThreadsInUse() const { return pool ? pool->Count() : 1; }

VPngResult VPngEncoder::Encode(const BITMAPINFOHEADER* dib, const VRect* rect, GiveUp giveUp) {
  VRect area;
  if (!Check(dib, rect, &area)) return VPngResult::FAILED;
  const VStripPlan plan = VStripPlan::For(area.width, area.height);
  if (plan.strips > 1 && giveUp && giveUp()) {
    VLogger::Debug("VPngEncoder::Encode given up before the strips");
    return VPngResult::GIVEN_UP;
  }
  if (!WriteSignatureAndHeader(output, area.width, area.height)) return VPngResult::FAILED;
  int threadsToUse = 1;
  if (!Prepare(plan, &threadsToUse)) return VPngResult::FAILED;
  return EncodeStrips(dib, area, plan, threadsToUse, giveUp);
}

// The DIB and the rectangle, and on first use the size of the session's
// images and the PNG buffer.
bool VPngEncoder::Check(const BITMAPINFOHEADER* dib, const VRect* rect, VRect* area) {
  if (!dib) {
    VLogger::Error("VPngEncoder::Encode no DIB");
    return false;
  }
  if (!output) {
    output = new (std::nothrow) VByteBuffer(OUTPUT_CAPACITY);
    if (!output || !output->data) {
      VLogger::Error("VPngEncoder::Encode Unable to allocate PNG buffer");
      Release();
      return false;
    }
    width = dib->biWidth;
    height = dib->biHeight;
  }
  if (dib->biHeight != height || dib->biWidth != width) {
    VLogger::Error("VPngEncoder::Encode width or height doesn't match");
    return false;
  }
  *area = rect ? *rect : VRect{0, 0, width, height};
  if (area->x < 0 || area->y < 0 || area->width < 0 || area->height < 0 ||
      static_cast<int64_t>(area->x) + area->width > width ||
      static_cast<int64_t>(area->y) + area->height > height) {
    VLogger::Error("VPngEncoder::Encode rectangle outside the image");
    return false;
  }
  return true;
}

// The threads for the plan, each with its stream and buffers, and room in
// the PNG buffer for every strip at its bound.
bool VPngEncoder::Prepare(const VStripPlan& plan, int* threadsToUse) {
  if (!workers) {
    workers = new (std::nothrow) VStripWorker[threads];
    if (!workers) {
      VLogger::Error("VPngEncoder::Encode Unable to allocate the encoder's workers");
      return false;
    }
  }
  int count = 1;
  if (plan.strips > 1 && threads > 1) {
    if (!pool) {
      pool = new (std::nothrow) VWorkerPool(threads);
      if (pool) pool->Start();
    }
    if (pool) count = pool->Count();
  }
  for (int i = 0; i < count; ++i) {
    if (!workers[i].Start()) {
      VLogger::Error("VPngEncoder::Encode zlib cannot start deflating");
      return false;
    }
    if (!workers[i].Fit(plan)) {
      VLogger::Error("VPngEncoder::Encode Unable to allocate filter buffers");
      return false;
    }
  }
  uint64_t room = static_cast<uint64_t>(output->length) + CHUNK_HEAD + ZLIB_HEAD + ZLIB_TAIL +
                  CHUNK_TAIL + sizeof IEND;
  for (int k = 0; k < plan.strips; ++k) room += plan.Bound(k);
  if (room > INT32_MAX || !output->Reserve(static_cast<uint32_t>(room))) {
    VLogger::Error("VPngEncoder::Encode Unable to grow the PNG buffer");
    return false;
  }
  *threadsToUse = count;
  return true;
}

VPngResult VPngEncoder::EncodeStrips(const BITMAPINFOHEADER* dib, const VRect& area,
                                     const VStripPlan& plan, int threadsToUse, GiveUp giveUp) {
  const uint32_t headerEnd = output->length;
  // A one-strip image is never asked: the capturer asks before it encodes.
  StripJob job(dib, area, plan, workers, output->data + headerEnd + CHUNK_HEAD + ZLIB_HEAD,
               plan.strips > 1 ? giveUp : nullptr);
  if (threadsToUse > 1) {
    pool->Run(&job);
  } else {
    job.Run(0);
  }
  if (job.GivenUp()) {
    output->length = 0;
    VLogger::Debug("VPngEncoder::Encode given up between strips");
    return VPngResult::GIVEN_UP;
  }
  if (job.Failed()) {
    output->length = 0;
    VLogger::Error("VPngEncoder::Encode zlib cannot deflate the image");
    return VPngResult::FAILED;
  }
  if (!FrameImageData(output, headerEnd, job, plan)) {
    output->length = 0;
    return VPngResult::FAILED;
  }
  return VPngResult::WRITTEN;
}
