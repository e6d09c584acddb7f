// A recording as a person sees it: one picture per step, composed the way
// the authoring application shows the file. The composition is a list of
// drawing operations per step; the PNG renderer and the browser player
// both paint those same operations, so they agree pixel for pixel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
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

// Compose one tag at a time, in the file's order: what a stream of tags
// needs, since a step names the pictures of earlier tags by index only.
class Composer {
public:
  explicit Composer(const Header& header, bool keepSteps = true);
  // The step the file's index-th tag makes, or null; valid until the next
  // call.
  const Step* Take(const TagFields& tag, size_t index);
  // The marks, and the steps when kept.
  const Storyboard& Board() const { return board; }
  Storyboard Finish() { return std::move(board); }
  size_t Steps() const { return steps; }

private:
  struct CursorAt {
    size_t index;
    int32_t hotspotX, hotspotY;
  };
  static int32_t Clamp(int32_t v, int32_t side);
  int32_t ClampX(int32_t x) const { return Clamp(x, board.width); }
  int32_t ClampY(int32_t y) const { return Clamp(y, board.height); }
  void AddMark(const std::vector<Op>& mark);
  void Press(const TagFields& tag);
  void Release(int32_t x, int32_t y);
  void Wheel(const TagFields& tag);
  void Text(const TagFields& tag);
  void Mouse(const TagFields& tag);

  Storyboard board;
  bool keepSteps;
  size_t steps = 0;
  Step last;
  std::map<int32_t, size_t> images;
  std::map<int32_t, CursorAt> cursors;
  size_t background = SIZE_MAX;
  size_t overlay = SIZE_MAX;
  int32_t overlayX = 0, overlayY = 0;
  bool hasMouse = false;
  int32_t mouseX = 0, mouseY = 0;
  bool hasCursor = false;
  CursorAt cursor = {0, 0, 0};  // the latest mouse tag's
  bool pressed = false;
  int32_t pathX = 0, pathY = 0;
  // Marks before this one belong to an earlier screenshot or are beyond
  // the latest MAX_MARKS.
  size_t firstMark = 0;
};

struct Canvas {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom
};

// The largest capture rectangle painted: a 32-bit screen copy of more
// bytes than a signed 32-bit size cannot have been taken.
constexpr uint64_t MAX_CANVAS_PIXELS = (uint64_t(INT32_MAX) - 40) / 4;

// False when the storyboard's rectangle is empty or above `maxPixels`.
// The pictures come from `pictures`, by the index of their tag.
bool Paint(TagFeed& pictures, const Storyboard& board, const Step& step, Canvas* canvas,
           std::string* error, uint64_t maxPixels = MAX_CANVAS_PIXELS);
bool Paint(const CaptureFile& file, const Storyboard& board, const Step& step, Canvas* canvas,
           std::string* error, uint64_t maxPixels = MAX_CANVAS_PIXELS);

// True when the two steps paint the same pixels: the same drawing, or one
// that differs only in the frame's image over the same background and the
// same pixels where the two images lie.
bool SamePicture(const CaptureFile& file, const Storyboard& board, const Step& a, const Step& b);
bool SamePicture(TagFeed& pictures, const Storyboard& board, const Step& a, const Step& b);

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
// Each step is painted and written as its tag comes, and earlier render
// files not written again are removed once every step is written.
bool RenderSteps(const CaptureFile& file, const std::string& dir, std::vector<std::string>* written,
                 std::string* error);
// From a feed: with `words` (DescribeSteps of the same file), each press
// and described step is captioned on the contact sheet.
struct StepWords;
bool RenderSteps(TagFeed& feed, const std::vector<StepWords>* words, const std::string& dir,
                 std::vector<std::string>* written, std::string* error);

// Where a page goes as it is made.
class PageOut {
public:
  virtual ~PageOut() = default;
  virtual bool Write(const std::string& text, std::string* error) = 0;
};

// Pages past this many bytes are not made: a browser would not hold them.
constexpr uint64_t MAX_PAGE_BYTES = uint64_t(500) << 20;

// The steps a feed makes, counted without pictures.
size_t CountSteps(TagFeed& feed);

// One self-contained page that plays the storyboard: images as base64 PNG
// text, no network. `title` names the recording. Written as the feed is
// walked, each picture once, when the first step shows it. `words` are
// DescribeSteps of the same file, one a step; with `compareFrames` they were
// made without pictures, and whether a frame shows the picture of the step
// before it is found here, from the feed's pictures. False, with nothing
// more written, once the page would pass `maxBytes`.
bool WritePlayerPage(TagFeed& feed, std::vector<StepWords> words, bool compareFrames,
                     const std::string& title, PageOut* out, std::string* error,
                     uint64_t maxBytes = MAX_PAGE_BYTES);
bool PlayerPage(const CaptureFile& file, const std::string& title, std::string* html,
                std::string* error);

}  // namespace vcs
