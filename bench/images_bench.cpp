// Screen buffer hot paths against their limits, in one run, at 1920x1080 and
// 1280x720:
//   delta rectangle   vs memcmp of the same two buffers (and the plain
//                        per-pixel scan, for reference)
//   BGRX->RGB rows    vs memcpy of the same source bytes (and of the RGB bytes),
//                        each kernel and the DIB-rectangle loop of the writers
//   PNG encoder       vs a bare libpng encode of the same rows at libpng's
//                        defaults (and, for whole frames of five kinds at
//                        1920x1080, 2560x1440 and 3840x2160, on 1, 2 and 4
//                        threads beside that baseline, with bytes as counters
//                        and the process's CPU time beside the wall time)
//   row filters       vs the plain rule over the same rows, each kernel, on
//                        a 1920x1080 desktop and noise
//   Adler-32          vs zlib's adler32 of the same bytes, each kernel, over
//                        a strip of a 1920x1080 frame and the whole frame's
//                        filtered rows
//   PNG output buffer vs one memcpy of the whole stream (growing from the
//                        encoder's first capacity in libpng's pieces)
// Each "vs" benchmark times the code and its limit alternately inside one
// loop, so that the counter `ratio` (code / limit) stays meaningful on a
// busy machine; the time column is the code's own.
#include <benchmark/benchmark.h>
#include <png.h>
#include <string.h>
#include <zlib.h>

#include <chrono>
#include <vector>

#include "desktop_frame.h"
#include "recording/VAdler32.h"
#include "recording/VByteBuffer.h"
#include "recording/VPixels.h"
#include "recording/VPngEncoder.h"
#include "recording/VPngFilter.h"
#include "recording/VScreenshot.h"

namespace {

const int SIZES[][2] = {{1920, 1080}, {1280, 720}};

size_t PixelBytes(const BITMAPINFOHEADER* dib) {
  return static_cast<size_t>(dib->biWidth) * dib->biHeight * 4;
}

void ApplySizes(benchmark::internal::Benchmark* b) {
  for (const auto& size : SIZES) b->Args({size[0], size[1]});
  b->Unit(benchmark::kMicrosecond);
}

// Times `code` and each limit in turn, alternating which goes first so that
// neither always finds the caches warmed by the other.
template <class Code, class... Limits>
void RunPaired(benchmark::State& state, const char* const* limitNames, Code code,
               Limits... limits) {
  using Clock = std::chrono::steady_clock;
  constexpr size_t LIMITS = sizeof...(Limits);
  double limitSeconds[LIMITS] = {};
  double codeSeconds = 0;
  int64_t turn = 0;
  for (auto _ : state) {
    auto timeCode = [&]() {
      const auto start = Clock::now();
      code();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      codeSeconds += seconds;
      state.SetIterationTime(seconds);
    };
    auto timeLimits = [&]() {
      size_t i = 0;
      auto one = [&](auto& limit) {
        const auto start = Clock::now();
        limit();
        limitSeconds[i++] += std::chrono::duration<double>(Clock::now() - start).count();
      };
      (one(limits), ...);
    };
    if (turn++ % 2 == 0) {
      timeCode();
      timeLimits();
    } else {
      timeLimits();
      timeCode();
    }
  }
  for (size_t i = 0; i < LIMITS; ++i) {
    const std::string name = limitNames[i];
    state.counters[name + "_us"] = limitSeconds[i] / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio_" + name] = codeSeconds / limitSeconds[i];
  }
}

// ---- delta rectangle ----

// memcmp stops at the first differing byte, and the top screen rows are the
// end of the block: a change in the middle lets memcmp skip half of the
// work, a change at the top none of it. Both are measured.
enum DeltaCase { SAME, ONE_PIXEL, ONE_PIXEL_TOP, BLOCK_200X100, BLOCK_200X100_TOP, ALL_CHANGED };
const char* const DELTA_CASE_NAMES[] = {
    "same",       "one_pixel_middle", "one_pixel_top", "block_200x100_middle", "block_200x100_top",
    "all_changed"};

struct DeltaPair {
  VScreenshot background;
  VScreenshot frame;

  DeltaPair(int w, int h, DeltaCase change) : background(w, h), frame(w, h) {
    PaintDesktop(background.dib);
    memcpy(DibPixels(frame.dib), DibPixels(background.dib), PixelBytes(background.dib));
    auto touch = [&](int x, int y) { DibRow(frame.dib, y)[4 * x] ^= 0x5A; };
    switch (change) {
      case SAME: break;
      case ONE_PIXEL: touch(w / 2, h / 2); break;
      case ONE_PIXEL_TOP: touch(w / 2, 0); break;
      case BLOCK_200X100:
      case BLOCK_200X100_TOP: {
        const int top = change == BLOCK_200X100 ? h / 2 - 50 : 0;
        for (int y = top; y < top + 100; ++y)
          for (int x = w / 2 - 100; x < w / 2 + 100; ++x) touch(x, y);
        break;
      }
      case ALL_CHANGED:
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) touch(x, y);
        break;
    }
  }
};

void BM_DeltaRect(benchmark::State& state, DeltaCase change) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  DeltaPair pair(w, h, change);
  const size_t bytes = PixelBytes(pair.background.dib);
  VRect delta = {0, 0, 0, 0};
  static const char* const LIMITS[] = {"memcmp"};
  RunPaired(
      state, LIMITS,
      [&]() {
        benchmark::DoNotOptimize(pair.background.GetDeltaRect(pair.frame, delta));
        benchmark::ClobberMemory();
      },
      [&]() {
        benchmark::DoNotOptimize(
            memcmp(DibPixels(pair.background.dib), DibPixels(pair.frame.dib), bytes));
      });
}

void BM_DeltaPlain(benchmark::State& state, DeltaCase change) {
  DeltaPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), change);
  VRect delta = {0, 0, 0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(pair.background.GetDeltaRectPlain(pair.frame, delta));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * PixelBytes(pair.background.dib)));
}

// ---- BGRX -> RGB ----

struct ConvertBuffers {
  VScreenshot screen;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> copy;

  ConvertBuffers(int w, int h)
      : screen(w, h), rgb(static_cast<size_t>(w) * h * 3), copy(static_cast<size_t>(w) * h * 4) {
    PaintDesktop(screen.dib);
  }
};

// `code` against memcpy of the same source bytes and of as many bytes as
// the RGB rows hold.
template <class Code>
void RunConvert(benchmark::State& state, ConvertBuffers& buffers, Code code) {
  static const char* const LIMITS[] = {"memcpy", "memcpy_rgb"};
  RunPaired(
      state, LIMITS,
      [&]() {
        code();
        benchmark::ClobberMemory();
      },
      [&]() {
        memcpy(buffers.copy.data(), DibPixels(buffers.screen.dib), buffers.copy.size());
        benchmark::ClobberMemory();
      },
      [&]() {
        memcpy(buffers.copy.data(), DibPixels(buffers.screen.dib), buffers.rgb.size());
        benchmark::ClobberMemory();
      });
}

// One kernel row by row, in memory order.
void BM_Convert(benchmark::State& state, void (*convert)(const uint8_t*, uint8_t*, int)) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  ConvertBuffers buffers(w, h);
  RunConvert(state, buffers, [&]() {
    const uint8_t* src = DibPixels(buffers.screen.dib);
    uint8_t* dst = buffers.rgb.data();
    for (int y = 0; y < h; ++y)
      convert(src + static_cast<size_t>(y) * w * 4, dst + static_cast<size_t>(y) * w * 3, w);
  });
}

// The whole frame through the loop both image writers run: top-down RGB
// from the bottom-up rows.
void BM_ConvertRect(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  ConvertBuffers buffers(w, h);
  const VRect all = {0, 0, w, h};
  RunConvert(state, buffers, [&]() {
    ConvertDibRectToRgb(buffers.screen.dib, all, buffers.rgb.data(), static_cast<size_t>(w) * 3);
  });
}

// ---- Adler-32 ----

// One kernel against zlib's adler32 over `state.range(0)` bytes, with the
// throughput of both as counters (GB/s, 10^9 bytes).
void BM_Adler32(benchmark::State& state, VAdlerKernel kernel) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
  uint32_t seed = 0x9E3779B9u;
  for (uint8_t& b : data) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  uint32_t mine = 0, theirs = 0;
  static const char* const LIMITS[] = {"zlib"};
  RunPaired(
      state, LIMITS,
      [&]() { benchmark::DoNotOptimize(mine = kernel.adler32(1, data.data(), data.size())); },
      [&]() {
        benchmark::DoNotOptimize(theirs = static_cast<uint32_t>(
                                     adler32(1, data.data(), static_cast<uInt>(data.size()))));
      });
  if (mine != theirs) state.SkipWithError("the checksums differ");
  // Bytes per microsecond are 10^6 per second: divided by 10^3, GB/s.
  const double zlibUs = state.counters["zlib_us"];
  const double kernelUs = zlibUs * state.counters["ratio_zlib"];
  state.counters["GBps"] = static_cast<double>(data.size()) / kernelUs / 1e3;
  state.counters["zlib_GBps"] = static_cast<double>(data.size()) / zlibUs / 1e3;
}

// ---- PNG ----

enum FrameKind { DESKTOP, NOISE, VIDEO, HALF_FLAT, TEXTURE };
const char* const FRAME_KIND_NAMES[] = {"desktop", "noise", "video", "half_flat", "texture"};

void Paint(BITMAPINFOHEADER* dib, FrameKind kind) {
  switch (kind) {
    case DESKTOP: PaintDesktop(dib); break;
    case NOISE: PaintNoise(dib, 0x9E3779B9u); break;
    case VIDEO: PaintVideoBands(dib, 17); break;
    case HALF_FLAT: PaintHalfFlat(dib, 17); break;
    case TEXTURE: PaintTexture(dib); break;
  }
}

// ---- row filters ----

// Every row of a 1920x1080 frame through one filter kernel, against the
// plain rule over the same rows.
void BM_FilterRows(benchmark::State& state, VFilterKernel kernel, FrameKind kind) {
  const int w = 1920, h = 1080;
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  VScreenshot screen(w, h);
  Paint(screen.dib, kind);
  std::vector<uint8_t> rgb(rowBytes * h), out((rowBytes + 1) * h), scratch(5 * rowBytes);
  ConvertDibRectToRgb(screen.dib, VRect{0, 0, w, h}, rgb.data(), rowBytes);
  const VFilterKernel* kernels = nullptr;
  PngFilterKernels(&kernels);
  auto filterAll = [&](const VFilterKernel& k) {
    VFilterStats stats = {0, 0, 0, 0};
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = rgb.data() + y * rowBytes;
      k.filter(row, y ? row - rowBytes : nullptr, rowBytes, out.data() + y * (rowBytes + 1),
               scratch.data(), &stats);
    }
    benchmark::DoNotOptimize(stats.score);
  };
  static const char* const LIMITS[] = {"plain"};
  RunPaired(
      state, LIMITS, [&]() { filterAll(kernel); }, [&]() { filterAll(kernels[0]); });
}

struct PngScene {
  VScreenshot screen;
  VRect rect;
  bool whole;
  std::vector<uint8_t> rgb;  // the bare encode's input, converted once
  std::vector<png_bytep> rows;

  PngScene(int w, int h, bool whole, FrameKind kind = DESKTOP)
      : screen(w, h),
        rect{w / 2 - 100, h / 2 - 50, 200, 100},
        whole(whole),
        rgb(static_cast<size_t>(w) * h * 3) {
    Paint(screen.dib, kind);
    for (int y = 0; y < h; ++y)
      ConvertBgrxRowToRgbPlain(DibRow(screen.dib, y), rgb.data() + static_cast<size_t>(y) * w * 3,
                               w);
    if (whole) rect = VRect{0, 0, w, h};
    for (int y = rect.y; y < rect.y + rect.height; ++y)
      rows.push_back(rgb.data() + (static_cast<size_t>(y) * w + rect.x) * 3);
  }
};

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

size_t BareEncode(PngScene& scene, std::vector<uint8_t>& out) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(png, &out, AppendToVector, FlushNothing);
  png_set_IHDR(png, info, scene.rect.width, scene.rect.height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, scene.rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

// The encoder against libpng's defaults on the same rows, alternately. The
// streams differ inside IDAT; bytes_ratio is the encoder's over libpng's.
void BM_PngEncoder(benchmark::State& state, bool whole) {
  PngScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), whole);
  VPngEncoder encoder;
  std::vector<uint8_t> bare;
  bare.reserve(4 << 20);
  size_t bytes = 0, bareBytes = 0;
  static const char* const LIMITS[] = {"bare_libpng"};
  RunPaired(
      state, LIMITS,
      [&]() {
        const bool written =
            encoder.Encode(scene.screen.dib, whole ? nullptr : &scene.rect) == VPngResult::WRITTEN;
        bytes = written ? encoder.Stream()->length : 0;
      },
      [&]() { bareBytes = BareEncode(scene, bare); });
  if (bytes == 0 || bareBytes == 0) state.SkipWithError("an encode failed");
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.counters["bytes_ratio"] = static_cast<double>(bytes) / static_cast<double>(bareBytes);
  encoder.Release();
}

// Whole busy frames on a given number of threads (0: libpng at its
// defaults, the baseline). Run with --benchmark_repetitions and read the
// medians; bytes and bytes_ratio (over libpng's defaults) are counters.
void BM_PngFrame(benchmark::State& state, FrameKind kind, int threads) {
  PngScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true, kind);
  std::vector<uint8_t> bare;
  bare.reserve(16 << 20);
  const size_t bareBytes = BareEncode(scene, bare);
  size_t bytes = 0;
  if (threads == 0) {
    for (auto _ : state) bytes = BareEncode(scene, bare);
  } else {
    VPngEncoder encoder(threads);
    for (auto _ : state) {
      const bool written = encoder.Encode(scene.screen.dib, nullptr) == VPngResult::WRITTEN;
      bytes = written ? encoder.Stream()->length : 0;
    }
  }
  if (bytes == 0 || bareBytes == 0) state.SkipWithError("an encode failed");
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["bytes_ratio"] = static_cast<double>(bytes) / static_cast<double>(bareBytes);
}

// A stream as libpng hands it over, in 8 KB pieces, into a fresh buffer of
// the encoder's first capacity, against one memcpy of the whole stream into
// a block that already fits: the cost of growing.
void BM_ByteBufferFirstStream(benchmark::State& state) {
  const size_t total = static_cast<size_t>(state.range(0)) * 100 * 1024;
  const size_t piece = 8192;
  std::vector<uint8_t> stream(total);
  for (size_t i = 0; i < total; ++i) stream[i] = static_cast<uint8_t>(i * 31 + 7);
  std::vector<uint8_t> fitted(total);
  int moves = 0;
  static const char* const LIMITS[] = {"memcpy_once"};
  RunPaired(
      state, LIMITS,
      [&]() {
        VByteBuffer buffer(VPngEncoder::OUTPUT_CAPACITY);
        const uint8_t* block = buffer.data;
        moves = 0;
        for (size_t at = 0; at < total; at += piece) {
          const size_t count = total - at < piece ? total - at : piece;
          buffer.Append(stream.data() + at, static_cast<uint32_t>(count));
          if (buffer.data != block) ++moves;
          block = buffer.data;
        }
        benchmark::DoNotOptimize(buffer.data);
      },
      [&]() {
        memcpy(fitted.data(), stream.data(), total);
        benchmark::DoNotOptimize(fitted.data());
      });
  state.counters["moves"] = moves;
}

void RegisterAll() {
  for (int c = SAME; c <= ALL_CHANGED; ++c) {
    const DeltaCase change = static_cast<DeltaCase>(c);
    const std::string name = DELTA_CASE_NAMES[c];
    benchmark::RegisterBenchmark(("delta/" + name + "/GetDeltaRect_vs_memcmp").c_str(),
                                 BM_DeltaRect, change)
        ->Apply(ApplySizes)
        ->UseManualTime();
    benchmark::RegisterBenchmark(("delta/" + name + "/plain").c_str(), BM_DeltaPlain, change)
        ->Apply(ApplySizes);
  }

  const VRowKernel* kernels = nullptr;
  const int count = RgbRowKernels(&kernels);
  for (int i = 0; i < count; ++i) {
    benchmark::RegisterBenchmark((std::string("rgb/") + kernels[i].name + "_vs_memcpy").c_str(),
                                 BM_Convert, kernels[i].convert)
        ->Apply(ApplySizes)
        ->UseManualTime();
  }
  benchmark::RegisterBenchmark("rgb/ConvertBgrxRowToRgb_vs_memcpy", BM_Convert, ConvertBgrxRowToRgb)
      ->Apply(ApplySizes)
      ->UseManualTime();
  benchmark::RegisterBenchmark("rgb/ConvertDibRectToRgb_vs_memcpy", BM_ConvertRect)
      ->Apply(ApplySizes)
      ->UseManualTime();

  // A strip of 68 rows of a 1920x1080 frame (filter byte and 5760 bytes
  // each), and the whole frame's 1080 rows.
  const VAdlerKernel* adlerKernels = nullptr;
  const int adlerCount = Adler32Kernels(&adlerKernels);
  for (int i = 0; i < adlerCount; ++i) {
    benchmark::RegisterBenchmark(
        (std::string("adler32/") + adlerKernels[i].name + "_vs_zlib").c_str(), BM_Adler32,
        adlerKernels[i])
        ->Arg(68 * 5761)
        ->Arg(1080 * 5761)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime();
  }

  const VFilterKernel* filterKernels = nullptr;
  const int filterCount = PngFilterKernels(&filterKernels);
  for (int i = 1; i < filterCount; ++i) {
    for (FrameKind kind : {DESKTOP, NOISE}) {
      benchmark::RegisterBenchmark((std::string("filter/") + FRAME_KIND_NAMES[kind] + "/" +
                                    filterKernels[i].name + "_vs_plain")
                                       .c_str(),
                                   BM_FilterRows, filterKernels[i], kind)
          ->Unit(benchmark::kMicrosecond)
          ->UseManualTime();
    }
  }

  // 10.8 MB and 25 MB: PNG streams of busy 2560x1440 and 3840x2160 screens.
  benchmark::RegisterBenchmark("buffer/first_stream_x100KB_vs_memcpy_once",
                               BM_ByteBufferFirstStream)
      ->Arg(108)
      ->Arg(250)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();

  for (bool whole : {true, false}) {
    const std::string what = whole ? "frame" : "rect_200x100";
    benchmark::RegisterBenchmark(("png/" + what + "/VPngEncoder_vs_bare_libpng").c_str(),
                                 BM_PngEncoder, whole)
        ->Apply(ApplySizes)
        ->UseManualTime();
  }

  // The CPU column is the whole process's, every thread's time summed.
  for (int kind = DESKTOP; kind <= TEXTURE; ++kind) {
    for (int threads : {0, 1, 2, 4}) {
      const std::string name = std::string("png_frame/") + FRAME_KIND_NAMES[kind] + "/" +
                               (threads ? "threads:" + std::to_string(threads) : "libpng_defaults");
      benchmark::RegisterBenchmark(name.c_str(), BM_PngFrame, static_cast<FrameKind>(kind), threads)
          ->Args({1920, 1080})
          ->Args({2560, 1440})
          ->Args({3840, 2160})
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
