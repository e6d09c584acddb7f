// What flushing every record costs: records of a mouse event's size, a PNG
// screenshot's and an RGB screenshot's (1920x1080) written to a real file
// through the capture stream's 64 KiB buffer, each committed (handed to the
// system, as a session writes them) or left to the buffer (as before), and
// whole screenshots of the virtual desktop into a real file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/vdesk.h"
#include "quiet_stderr.h"
#include "recording/VCaptureStream.h"
#include "recording/VScreenCapturer.h"

namespace {

const size_t STREAM_BUFFER = 64 * 1024;

// A scratch file with the session's buffering, emptied now and then so that
// a long run does not fill the disk.
class ScratchFile {
public:
  ScratchFile() {
    char pattern[] = "/tmp/capture-bench-XXXXXX";
    int fd = mkstemp(pattern);
    path = pattern;
    file = fdopen(fd, "wb");
    setvbuf(file, nullptr, _IOFBF, STREAM_BUFFER);
  }
  ~ScratchFile() {
    fclose(file);
    unlink(path.c_str());
  }
  void EmptyIfLarge() {
    if (ftello(file) < (off_t(256) << 20)) return;
    fflush(file);
    fseeko(file, 0, SEEK_SET);
    if (ftruncate(fileno(file), 0) != 0) abort();
  }

  FILE* file;
  std::string path;
};

void BM_Record(benchmark::State& state) {
  const size_t payload = static_cast<size_t>(state.range(0));
  const bool commit = state.range(1) != 0;
  std::vector<uint8_t> bytes(payload, 0x5A);
  ScratchFile scratch;
  FILE* file = scratch.file;
  for (auto _ : state) {
    bool written;
    if (commit) {
      VCaptureRecord record(file);
      written = VTag(TAG_PNG_IMAGE, static_cast<int32_t>(4 + payload)).Write(file) &&
                WriteInt32(file, 1) && WriteBlock(file, bytes.data(), payload) && record.Commit();
    } else {
      // The buffer decides when the bytes go, as before.
      written = VTag(TAG_PNG_IMAGE, static_cast<int32_t>(4 + payload)).Write(file) &&
                WriteInt32(file, 1) && WriteBlock(file, bytes.data(), payload);
    }
    if (!written) state.SkipWithError("write failed");
    scratch.EmptyIfLarge();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (payload + 12)));
}
BENCHMARK(BM_Record)
    ->ArgsProduct({{12, 200 * 1024, 1920 * 1080 * 3}, {0, 1}})
    ->ArgNames({"bytes", "commit"});

void BM_ScreenshotIntoAFile(benchmark::State& state) {
  QuietStderr quiet;
  const bool compress = state.range(0) != 0;
  vdesk::Reset();
  vdesk::SetScreen({0, 0, 1920, 1080});
  vdesk::PaintDefaultDesktop();
  ScratchFile scratch;
  VScreenCapturer capturer(scratch.file, VRect{0, 0, 1920, 1080}, compress);
  for (auto _ : state) {
    capturer.CaptureScreenshot();
    scratch.EmptyIfLarge();
  }
  state.counters["screenshots/s"] = benchmark::Counter(
      static_cast<double>(capturer.screenshotCount), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScreenshotIntoAFile)->Arg(0)->Arg(1)->ArgName("png")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
