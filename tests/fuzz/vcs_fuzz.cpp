// libFuzzer target over everything the inspector does with a file's bytes:
// read, verify, compose and paint every step, the contact sheet, the player
// page, and repair, whose output must read back whole.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "vcs_reader.h"
#include "vcs_render.h"
#include "vcs_steps.h"

namespace {

// Pictures of at most 256 x 256: enough for every seed, and a header that
// claims a huge rectangle is refused before anything is allocated for it.
constexpr uint64_t MAX_PIXELS = 256 * 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcs::CaptureFile file = vcs::Parse(data, size);
  vcs::Report report = vcs::Verify(file);
  (void)report;

  vcs::Storyboard board = vcs::Compose(file);
  std::vector<vcs::Canvas> thumbnails;
  vcs::Canvas canvas;
  std::string error;
  // The first and the last 32 steps: a long scene of marks costs each step
  // up to 256 marks to paint, and the minute is better spent mutating.
  const size_t count = board.steps.size();
  for (size_t i = 0; i < count; i++) {
    if (i == 32 && count > 64) i = count - 32;
    const vcs::Step& step = board.steps[i];
    if (!vcs::Paint(file, board, step, &canvas, &error, MAX_PIXELS)) break;
    if (thumbnails.size() < 8) thumbnails.push_back(vcs::Thumbnail(canvas));
  }
  // The sentences of every step (TAG_TARGET's strings among them) as the
  // contact sheet's captions.
  std::vector<std::string> captions;
  for (const vcs::StepWords& words : vcs::DescribeSteps(file, board, false))
    if (captions.size() < thumbnails.size()) captions.push_back(words.sentence);
  vcs::Canvas sheet = vcs::ContactSheet(thumbnails, captions);
  (void)sheet;
  // The page encodes every raw image it shows: kept to small inputs so that
  // the minute goes to mutations rather than to libpng.
  if (size <= 16384 && board.width > 0 && board.height > 0 &&
      uint64_t(board.width) * uint64_t(board.height) <= MAX_PIXELS) {
    std::string html;
    vcs::PlayerPage(file, "fuzz", &html, &error);
  }

  vcs::Repaired repaired;
  if (vcs::Repair(std::vector<uint8_t>(data, data + size), &repaired, &error)) {
    vcs::CaptureFile again = vcs::Parse(repaired.bytes, {false});
    if (!again.ok) __builtin_trap();
  }
  return 0;
}
