// A recording as a person sees it: one picture per step, composed the way
// the authoring application shows the file. The composition is a list of
// drawing operations per step; the PNG renderer and the browser player
// both paint those same operations, so they agree pixel for pixel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "vcs_reader.h"

namespace vcs {

// Whole-pixel drawing. Colours are 0xRRGGBB.
struct Op {
  enum Type { Image, Cursor, Rect, Line };
  Type type = Rect;
  size_t tag = 0;                 // Image, Cursor: index of the tag in the file
  int32_t x = 0, y = 0;           // Image, Cursor: top-left; Rect: corner; Line: start
  int32_t x1 = 0, y1 = 0;         // Line: end
  int32_t width = 0, height = 0;  // Rect
  int32_t size = 1;               // Line: side of the square brush
  uint32_t color = 0;
};

// One step of the recording: a tag that changes what is shown. Painted in
// order over black: `screen`, the marks [firstMark, endMark), `cursor`.
struct Step {
  size_t number = 0;       // from 1
  uint64_t offset = 0;     // of its tag
  std::string kind;        // "screenshot", "frame-mouse-over", "mouse-down", ...
  std::vector<Op> screen;  // the background and the frame's image
  size_t firstMark = 0;
  size_t endMark = 0;
  bool hasCursor = false;
  Op cursor;
};

struct Storyboard {
  int32_t width = 0;  // the capture rectangle
  int32_t height = 0;
  std::vector<Step> steps;
  // Every mark once, in the order of its event; steps share them.
  std::vector<std::vector<Op>> marks;

  std::vector<Op> Ops(const Step& step) const;
};

// The latest screenshot as background, the frame's image over it at its
// place, the marks of the events since that screenshot (presses, releases,
// drag paths, wheel gestures, text-entry regions; the latest 256), and the
// cursor at the latest mouse position by its hot spot.
Storyboard Compose(const CaptureFile& file);

struct Canvas {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom
};

// The largest capture rectangle painted: a 32-bit screen copy of more
// bytes than a signed 32-bit size cannot have been taken.
constexpr uint64_t MAX_CANVAS_PIXELS = (uint64_t(INT32_MAX) - 40) / 4;

// False when the storyboard's rectangle is empty or above `maxPixels`.
bool Paint(const CaptureFile& file, const Storyboard& board, const Step& step, Canvas* canvas,
           std::string* error, uint64_t maxPixels = MAX_CANVAS_PIXELS);

// True when the two steps paint the same pixels: the same drawing, or one
// that differs only in the frame's image over the same background and the
// same pixels where the two images lie.
bool SamePicture(const CaptureFile& file, const Storyboard& board, const Step& a, const Step& b);

// Thumbnails of every step in a grid, each under its step number; with
// captions (one a thumbnail, empty for none), each caption in up to three
// lines under its thumbnail.
Canvas ContactSheet(const std::vector<Canvas>& thumbnails,
                    const std::vector<std::string>& captions = {});
Canvas Thumbnail(const Canvas& canvas);

// 8-bit RGB PNG, or RGBA when `alpha` is given (one byte a pixel).
bool EncodePng(int32_t width, int32_t height, const uint8_t* rgb, const uint8_t* alpha,
               std::vector<uint8_t>* png);

// "step-0003-at-1234-mouse-down.png"
std::string StepFileName(const Step& step);

// "contact-sheet.png" and names of the form of StepFileName: the files a
// render writes.
bool IsRenderFileName(const std::string& name);

// Writes a PNG per step and contact-sheet.png into `dir` (created when
// missing), after removing the files of an earlier render there (those
// IsRenderFileName takes, and only those). A file read with pixels is
// needed.
bool RenderSteps(const CaptureFile& file, const std::string& dir, std::vector<std::string>* written,
                 std::string* error);

// One self-contained page that plays the storyboard: images as data URIs,
// no network. `title` names the recording.
bool PlayerPage(const CaptureFile& file, const std::string& title, std::string* html,
                std::string* error);

}  // namespace vcs
