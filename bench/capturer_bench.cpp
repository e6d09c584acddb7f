// A whole capture on the virtual desktop: screenshot (screen copy, DIB read,
// conversion or PNG encoding, file write) and an unchanged animation frame
// (screen copy, DIB read, full compare, one small tag), RGB and PNG, at
// 1920x1080 and 1280x720. The file goes to /dev/null: the disk is not measured.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/vdesk.h"
#include "quiet_stderr.h"
#include "recording/VScreenCapturer.h"

namespace {

struct Desk {
  FILE* file;
  VScreenCapturer* capturer;

  Desk(int w, int h, bool compress) {
    vdesk::Reset();
    vdesk::SetScreen({0, 0, w, h});
    vdesk::PaintDefaultDesktop();
    file = fopen("/dev/null", "wb");
    capturer = new VScreenCapturer(file, VRect{0, 0, w, h}, compress);
  }
  ~Desk() {
    delete capturer;
    fclose(file);
  }
};

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Args({1280, 720, 0})->Args({1280, 720, 1});
  b->ArgNames({"w", "h", "png"});
  b->Unit(benchmark::kMillisecond);
}

void BM_CaptureScreenshot(benchmark::State& state) {
  QuietStderr quiet;
  Desk desk(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
            state.range(2) != 0);
  for (auto _ : state) desk.capturer->CaptureScreenshot();
  state.counters["screenshots"] = desk.capturer->screenshotCount;
}
BENCHMARK(BM_CaptureScreenshot)->Apply(Sizes);

void BM_UnchangedAnimationFrame(benchmark::State& state) {
  QuietStderr quiet;
  Desk desk(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
            state.range(2) != 0);
  desk.capturer->CaptureScreenshot();
  for (auto _ : state) desk.capturer->CaptureAnimationFrame(FRAME_MOUSE_OVER);
  state.counters["images"] = desk.capturer->nextImageId - 1;  // stays 1: no frame differed
}
BENCHMARK(BM_UnchangedAnimationFrame)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
