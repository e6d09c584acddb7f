// A recording's steps in a person's words: what each step did, the
// rectangle it is about, and whether its picture adds anything to the one
// before it. The player shows these; render captions the presses with them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "vcs_reader.h"
#include "vcs_render.h"

namespace vcs {

struct StepWords {
  // "Screenshot", "Left-click at 200, 350", "Left-click 'Save' (push button)
  // in 'Invoice editor'", "Typed into 'Customer name' (edit)", ...
  std::string sentence;
  // The rectangle the step is about, inside the picture: the click box or
  // the element typed into when the step is described, else the frame's
  // image or the typed region. Empty (zero width) when there is none.
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool described = false;  // a TAG_TARGET that answered names the step
  bool press = false;      // a TAG_MOUSE_DOWN step
  bool same = false;       // its picture is the one of the step before it
};

// One entry per step of `board`, in order. `pictures` compares each frame
// step's pixels with the step before it (the file must be read with pixels).
std::vector<StepWords> DescribeSteps(const CaptureFile& file, const Storyboard& board,
                                     bool pictures = true);

// Whether any TAG_TARGET is in the file: then every press is captioned.
bool HasTargets(const CaptureFile& file);

}  // namespace vcs
