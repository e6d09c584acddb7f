#include "vcs_render.h"
#include "vcs_steps.h"
#include "vcs_text.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace vcs {

namespace {

// Marks, each drawn over a black copy of itself one pixel down and right:
//   event            mark                                   colour
//   press            13x13 square ring and a 3x3 dot        red, green, blue by button
//   release          9x9 diagonal cross                     yellow
//   drag point       line from the previous point           orange
//   wheel gesture    arrow beside the pointer, up/down      magenta
//   text entry       box 3 pixels around the typed region   cyan
constexpr uint32_t SHADOW = 0x000000;
constexpr uint32_t PRESS_LEFT = 0xE62828;
constexpr uint32_t PRESS_MIDDLE = 0x28C828;
constexpr uint32_t PRESS_RIGHT = 0x2878FF;
constexpr uint32_t RELEASE = 0xFFD200;
constexpr uint32_t DRAG = 0xFF8C00;
constexpr uint32_t WHEEL = 0xDC3CDC;
constexpr uint32_t TEXT = 0x00C8DC;
// The element a described step names, on the contact sheet's thumbnail.
constexpr uint32_t CLICK_BOX = 0x3CF07A;

// Limits how many marks one step draws. Older marks stay in the storyboard, but later steps start
// their range after them.
constexpr size_t MAX_MARKS = 256;
// Points far outside the picture are pulled in to this margin, so that a
// line costs at most the picture's size to draw.
constexpr int32_t MARGIN = 64;

// Indexed by the kind byte of a TAG_ANI_FRAME, so the order matters. The words end up in file
// names and must stay lower-case and joined by '-', or IsRenderFileName would not recognise the
// files on the next render.
const char* FRAME_KINDS[] = {"other",      "mouse-up",  "mouse-down", "mouse-over",
                             "mouse-move", "key-click", "mouse-wheel"};

Op MakeRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
  Op op;
  op.type = Op::Rect;
  op.x = x;
  op.y = y;
  op.width = w;
  op.height = h;
  op.color = color;
  return op;
}

// Both end points are painted. The size is the side of the square brush stamped at each point.
Op MakeLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t size, uint32_t color) {
  Op op;
  op.type = Op::Line;
  op.x = x0;
  op.y = y0;
  op.x1 = x1;
  op.y1 = y1;
  op.size = size;
  op.color = color;
  return op;
}

// A mark is drawn twice: a black copy one pixel down and right, then in
// its colour, so that it shows on any screen.
void Shadowed(std::vector<Op>& ops, const std::vector<Op>& mark) {
  // The shadow of the whole mark goes in before any coloured part, so one part's shadow cannot
  // cover another part's colour. Both ends of a line have to move, hence x1 and y1 as well.
  for (Op op : mark) {
    op.x += 1;
    op.y += 1;
    op.x1 += 1;
    op.y1 += 1;
    op.color = SHADOW;
    ops.push_back(op);
  }
  ops.insert(ops.end(), mark.begin(), mark.end());
}

// Four bars that lie inside the w x h box, t pixels thick. They overlap at the corners, which does
// not show because the colour is opaque.
void Outline(std::vector<Op>& mark, int32_t left, int32_t top, int32_t w, int32_t h, int32_t t,
             uint32_t color) {
  mark.push_back(MakeRect(left, top, w, t, color));
  mark.push_back(MakeRect(left, top + h - t, w, t, color));
  mark.push_back(MakeRect(left, top, t, h, color));
  mark.push_back(MakeRect(left + w - t, top, t, h, color));
}

// Playback state while walking the tags: what is on screen, where the pointer is and whether a
// button is held. An object serves for one Run, since nothing resets the state.
class Composer {
public:
  explicit Composer(const CaptureFile& file) : file(file) {
    board.width = file.header.width;
    board.height = file.header.height;
  }

  Storyboard Run() {
    for (size_t i = 0; i < file.tags.size(); i++) Take(i);
    return board;
  }

private:
  // Sides beyond 2^30 are never painted; bounding them keeps every mark's
  // arithmetic inside 32 bits.
  static int32_t Clamp(int32_t v, int32_t side) {
    // A negative side counts as 0. With a side of 1920 the result lies in -64..1984, so a
    // coordinate of 5000 becomes 1984.
    int64_t high = std::min<int64_t>(std::max(side, 0), int64_t(1) << 30) + MARGIN;
    return int32_t(std::min<int64_t>(std::max<int64_t>(v, -MARGIN), high));
  }
  int32_t ClampX(int32_t x) const { return Clamp(x, board.width); }
  int32_t ClampY(int32_t y) const { return Clamp(y, board.height); }

  void AddMark(const std::vector<Op>& mark) {
    std::vector<Op> ops;
    Shadowed(ops, mark);
    board.marks.push_back(ops);
    // With 300 marks this gives 44, leaving the latest 256. The outer max keeps a later start set
    // by a screenshot, so hidden marks do not come back.
    firstMark =
        std::max(firstMark, board.marks.size() > MAX_MARKS ? board.marks.size() - MAX_MARKS : 0);
  }

  // Button 1 is middle and 2 is right; any other value gets the left colour. The ring spans x-6 to
  // x+6, which centres the 3x3 dot on the pressed pixel.
  void Press(const Tag& tag) {
    int32_t x = ClampX(tag.x), y = ClampY(tag.y);
    uint32_t color = tag.button == 1 ? PRESS_MIDDLE : tag.button == 2 ? PRESS_RIGHT : PRESS_LEFT;
    std::vector<Op> mark;
    Outline(mark, x - 6, y - 6, 13, 13, 2, color);
    mark.push_back(MakeRect(x - 1, y - 1, 3, 3, color));
    AddMark(mark);
  }

  // Expects coordinates that are already clamped, unlike Press, which clamps the tag's own.
  void Release(int32_t x, int32_t y) {
    AddMark({MakeLine(x - 4, y - 4, x + 4, y + 4, 2, RELEASE),
             MakeLine(x - 4, y + 4, x + 4, y - 4, 2, RELEASE)});
  }

  void Wheel(const Tag& tag) {
    // An arrow beside the pointer, pointing the way the wheel turned:
    // up for forward, down for backward.
    int32_t x = hasMouse ? ClampX(mouseX) + 14 : board.width / 2;
    // Before the first mouse tag there is no pointer position, so the arrow goes to the middle of
    // the picture.
    int32_t y = hasMouse ? ClampY(mouseY) : board.height / 2;
    // Any direction other than 1 is drawn as down.
    bool up = tag.direction == 1;
    std::vector<Op> mark;
    mark.push_back(MakeRect(x - 1, y - 8, 3, 17, WHEEL));
    // The head is five rows, 1, 3, 5, 7 and 9 pixels wide. Pointing up, the tip is at y-12 and the
    // widest row at y-8, where the shaft begins; pointing down mirrors this around y.
    for (int32_t r = 0; r < 5; r++)
      mark.push_back(MakeRect(x - r, up ? y - 12 + r : y + 12 - r, 2 * r + 1, 1, WHEEL));
    AddMark(mark);
  }

  void Text(const Tag& tag) {
    // The extent is signed, so the region may run left or up from its corner: x=100 with width=-40
    // covers 60 to 100. The sums are made in 64 bits and cut back to the 32-bit range before
    // clamping.
    int64_t x0 = tag.x, y0 = tag.y;
    int64_t x1 = x0 + tag.width, y1 = y0 + tag.height;
    int32_t left = ClampX(int32_t(std::max<int64_t>(std::min(x0, x1), INT32_MIN)));
    int32_t right = ClampX(int32_t(std::min<int64_t>(std::max(x0, x1), INT32_MAX)));
    int32_t top = ClampY(int32_t(std::max<int64_t>(std::min(y0, y1), INT32_MIN)));
    int32_t bottom = ClampY(int32_t(std::min<int64_t>(std::max(y0, y1), INT32_MAX)));
    std::vector<Op> mark;
    // The extra 7 is 3 pixels on each side plus one because both edges are included: 60 to 100
    // gives a box 47 wide, from 57 to 103.
    Outline(mark, left - 3, top - 3, right - left + 7, bottom - top + 7, 2, TEXT);
    AddMark(mark);
  }

  // Updates the pointer, then adds the marks. The order matters: the drag line needs the previous
  // path point, so that point is replaced only at the end.
  void Mouse(const Tag& tag) {
    hasMouse = true;
    mouseX = tag.x;
    mouseY = tag.y;
    auto found = cursors.find(tag.cursorId);
    // A cursor id not seen so far leaves the step without a pointer image; the marks are still
    // drawn.
    cursorTag = found == cursors.end() ? SIZE_MAX : found->second;
    int32_t x = ClampX(tag.x), y = ClampY(tag.y);
    if (tag.type == TAG_MOUSE_DOWN) {
      Press(tag);
      pressed = true;
    } else if (pressed) {
      // Reached by moves and by the release, so a drag's last stretch is drawn before the yellow
      // cross. A second press without a release draws its own ring and no line.
      AddMark({MakeLine(pathX, pathY, x, y, 2, DRAG)});
    }
    if (tag.type == TAG_MOUSE_UP) {
      // A release with no press before it leaves no mark, though it still gets a step.
      if (pressed) Release(x, y);
      pressed = false;
    }
    pathX = x;
    pathY = y;
  }

  std::string FrameKind(uint8_t kind) const {
    // Kind 4 gives "frame-mouse-move"; 7 and above have no name and give plain "frame".
    if (kind < sizeof(FRAME_KINDS) / sizeof(FRAME_KINDS[0]))
      return std::string("frame-") + FRAME_KINDS[kind];
    return "frame";
  }

  // Updates the state from one tag, then records a step showing the state after it. Tags that only
  // define something return early and make no step.
  void Take(size_t index) {
    const Tag& tag = file.tags[index];
    std::string kind;
    switch (tag.type) {
      case TAG_RGB_IMAGE:
      // A later image with the same id replaces the entry for later lookups only. Steps, the
      // background and the overlay hold tag indexes, so they keep showing the earlier image.
      case TAG_PNG_IMAGE: images[tag.id] = index; return;
      case TAG_CURSOR: cursors[tag.id] = index; return;
      // A new screenshot starts afresh: the overlay goes and earlier marks fall out of range. An
      // unknown image id leaves the background black. A drag in progress goes on, since its state
      // is not touched.
      case TAG_SCREENSHOT: {
        auto found = images.find(tag.backgroundId);
        background = found == images.end() ? SIZE_MAX : found->second;
        overlay = SIZE_MAX;
        firstMark = board.marks.size();
        kind = "screenshot";
        break;
      }
      // One overlay is shown at a time, so each frame replaces the one before; an unknown image id
      // removes it.
      case TAG_ANI_FRAME: {
        auto found = images.find(tag.imageId);
        overlay = found == images.end() ? SIZE_MAX : found->second;
        overlayX = tag.x;
        overlayY = tag.y;
        kind = FrameKind(tag.kind);
        break;
      }
      case TAG_MOUSE_DOWN:
      case TAG_MOUSE_UP:
      case TAG_MOUSE_MOVE:
        Mouse(tag);
        kind = tag.type == TAG_MOUSE_DOWN ? "mouse-down"
               : tag.type == TAG_MOUSE_UP ? "mouse-up"
                                          : "mouse-move";
        break;
      case TAG_MOUSE_WHEEL:
        Wheel(tag);
        kind = "wheel";
        break;
      case TAG_TEXT_ENTERED:
        Text(tag);
        kind = "text";
        break;
      // TAG_END and unknown types change nothing and make no step.
      default: return;
    }
    Step step;
    // Counts steps from 1, not tags, so it matches the labels on the contact sheet.
    step.number = board.steps.size() + 1;
    step.offset = tag.offset;
    step.kind = kind;
    // The background comes first so that the overlay is painted over it.
    if (background != SIZE_MAX) step.screen.push_back(ImageOp(Op::Image, background, 0, 0));
    if (overlay != SIZE_MAX) step.screen.push_back(ImageOp(Op::Image, overlay, overlayX, overlayY));
    // The range is fixed now, so marks added by later events do not show in this step.
    step.firstMark = firstMark;
    step.endMark = board.marks.size();
    if (hasMouse && cursorTag != SIZE_MAX) {
      const Tag& cursor = file.tags[cursorTag];
      // The hotspot is the pixel of the cursor image that points: mouse at 100 with hotspot 5 puts
      // the image's left edge at 95. A hotspot can be any 32-bit value, so the difference is taken
      // in 64 bits and the pointer left out if it does not fit back.
      int64_t x = int64_t(ClampX(mouseX)) - cursor.hotspotX;
      int64_t y = int64_t(ClampY(mouseY)) - cursor.hotspotY;
      if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX) {
        step.hasCursor = true;
        step.cursor = ImageOp(Op::Cursor, cursorTag, int32_t(x), int32_t(y));
      }
    }
    board.steps.push_back(std::move(step));
  }

  static Op ImageOp(Op::Type type, size_t tag, int32_t x, int32_t y) {
    Op op;
    op.type = type;
    op.tag = tag;
    op.x = x;
    op.y = y;
    return op;
  }

  const CaptureFile& file;
  Storyboard board;
  // Image id to the index in file.tags of the latest tag that defined it; cursors have their own
  // ids and map.
  std::map<int32_t, size_t> images;
  std::map<int32_t, size_t> cursors;
  // SIZE_MAX stands for none, here and in overlay and cursorTag.
  size_t background = SIZE_MAX;
  size_t overlay = SIZE_MAX;
  int32_t overlayX = 0, overlayY = 0;
  bool hasMouse = false;
  // Kept as read from the tag; clamped where it is used.
  int32_t mouseX = 0, mouseY = 0;
  size_t cursorTag = SIZE_MAX;
  // True from a press until the next release.
  bool pressed = false;
  // End of the drag path so far, already clamped.
  int32_t pathX = 0, pathY = 0;
  // Marks before this one belong to an earlier screenshot or are beyond
  // the latest MAX_MARKS.
  size_t firstMark = 0;
};

// Draws straight into the canvas, clipped to its edges. The rgb buffer must already hold width x
// height x 3 bytes, and the canvas must outlive the painter.
class Painter {
public:
  explicit Painter(Canvas& canvas) : c(canvas) {}

  void Fill(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t color) {
    // The ranges are half-open: x=-2 with w=5 paints columns 0 to 2.
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(x + w, c.width), y1 = std::min<int64_t>(y + h, c.height);
    for (int64_t py = y0; py < y1; py++) {
      uint8_t* p = &c.rgb[(size_t(py) * c.width + size_t(x0)) * 3];
      for (int64_t px = x0; px < x1; px++, p += 3) {
        p[0] = uint8_t(color >> 16);
        p[1] = uint8_t(color >> 8);
        p[2] = uint8_t(color);
      }
    }
  }

  // Integer Bresenham; each point is a square of the brush's side.
  void Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t size, uint32_t color) {
    // dy is kept negative, so err = dx + dy balances the two axes. From (0,0) to (3,1) err starts
    // at 2 and the points are (0,0), (1,0), (2,1), (3,1).
    int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, sx = x0 < x1 ? 1 : -1;
    int64_t dy = -(y1 > y0 ? y1 - y0 : y0 - y1), sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    // An even brush reaches further left and up: size 2 covers x0-1 and x0.
    int64_t half = size >> 1;
    for (;;) {
      Fill(x0 - half, y0 - half, size, size, color);
      if (x0 == x1 && y0 == y1) break;
      // Both tests use the value from before either step, so x and y can both advance for a
      // diagonal move.
      int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }

  void Image(const Tag& image, int64_t x, int64_t y) {
    // Skips an image whose bytes do not match its size, such as one read without pixels or a PNG
    // that could not be decoded.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 3)
      return;
    for (int64_t row = std::max<int64_t>(0, -y); row < image.height && y + row < c.height; row++) {
      // Columns that land on the canvas: an image 100 wide at x=-20 on a canvas 50 wide copies
      // columns 20 to 69. The range is the same for every row, so an empty one ends the whole
      // image.
      int64_t col0 = std::max<int64_t>(0, -x);
      int64_t col1 = std::min<int64_t>(image.width, c.width - x);
      if (col1 <= col0) return;
      const uint8_t* src = &image.pixels[(size_t(row) * image.width + size_t(col0)) * 3];
      uint8_t* dst = &c.rgb[(size_t(y + row) * c.width + size_t(x + col0)) * 3];
      std::copy(src, src + (col1 - col0) * 3, dst);
    }
  }

  // Cursor pixels are a, r, g, b; blended with rounding, as the player does.
  void Cursor(const Tag& cursor, int64_t x, int64_t y) {
    if (cursor.width <= 0 || cursor.height <= 0 ||
        cursor.pixels.size() != size_t(cursor.width) * size_t(cursor.height) * 4)
      return;
    for (int64_t row = std::max<int64_t>(0, -y); row < cursor.height && y + row < c.height; row++) {
      for (int64_t col = std::max<int64_t>(0, -x); col < cursor.width && x + col < c.width; col++) {
        const uint8_t* s = &cursor.pixels[(size_t(row) * cursor.width + size_t(col)) * 4];
        uint8_t* d = &c.rgb[(size_t(y + row) * c.width + size_t(x + col)) * 3];
        unsigned a = s[0];
        // Adding 127 rounds to nearest. Alpha 0 leaves the canvas value and 255 gives the
        // cursor's; alpha 128 with 200 over 100 gives 150.
        for (int i = 0; i < 3; i++) d[i] = uint8_t((s[i + 1] * a + d[i] * (255 - a) + 127) / 255);
      }
    }
  }

private:
  Canvas& c;
};

// Digits of 3x5 pixels, a row a string.
const char* DIGITS[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"}, {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"},
};

// Draws decimal digits from the top-left corner x, y. Each takes four columns, three for the glyph
// and one as a gap, so at scale 2 a digit is 6x10 and the next starts 8 pixels on.
void DrawNumber(Painter& p, int32_t x, int32_t y, size_t number, int scale, uint32_t color) {
  std::string text = std::to_string(number);
  for (char ch : text) {
    const char* const* glyph = DIGITS[ch - '0'];
    for (int row = 0; row < 5; row++)
      for (int col = 0; col < 3; col++)
        if (glyph[row][col] == '#') p.Fill(x + col * scale, y + row * scale, scale, scale, color);
    x += 4 * scale;
  }
}

// Printable ASCII in cells of 5x8 pixels, a row a byte (bit 4 the left
// column), the last row for descenders. Drawn 6 pixels apart.
constexpr int32_t GLYPH_W = 5, GLYPH_H = 8, GLYPH_ADVANCE = 6, LINE_H = 10;
const uint8_t GLYPHS[95][GLYPH_H] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  //
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04, 0x00},  // !
    {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A, 0x00},  // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04, 0x00},  // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03, 0x00},  // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D, 0x00},  // &
    {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02, 0x00},  // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08, 0x00},  // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00, 0x00},  // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},  // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x00},  // .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00, 0x00},  // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E, 0x00},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E, 0x00},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F, 0x00},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E, 0x00},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02, 0x00},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E, 0x00},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E, 0x00},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08, 0x00},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E, 0x00},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C, 0x00},  // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00, 0x00},  // :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08, 0x00},  // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02, 0x00},  // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00, 0x00},  // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08, 0x00},  // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04, 0x00},  // ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E, 0x00},  // @
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11, 0x00},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E, 0x00},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E, 0x00},  // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C, 0x00},  // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F, 0x00},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10, 0x00},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F, 0x00},  // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11, 0x00},  // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E, 0x00},  // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C, 0x00},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11, 0x00},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F, 0x00},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11, 0x00},  // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x00},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E, 0x00},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10, 0x00},  // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D, 0x00},  // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11, 0x00},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E, 0x00},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x00},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E, 0x00},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04, 0x00},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A, 0x00},  // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11, 0x00},  // X
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04, 0x00},  // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F, 0x00},  // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E, 0x00},  // [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00, 0x00},  // backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E, 0x00},  // ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00},  // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x00},  // _
    {0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // `
    {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F, 0x00},  // a
    {0x10, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x1E, 0x00},  // b
    {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E, 0x00},  // c
    {0x01, 0x01, 0x0F, 0x11, 0x11, 0x11, 0x0F, 0x00},  // d
    {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E, 0x00},  // e
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08, 0x00},  // f
    {0x00, 0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // g
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11, 0x00},  // h
    {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E, 0x00},  // i
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x02, 0x12, 0x0C},  // j
    {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12, 0x00},  // k
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E, 0x00},  // l
    {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11, 0x00},  // m
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11, 0x00},  // n
    {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E, 0x00},  // o
    {0x00, 0x00, 0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10},  // p
    {0x00, 0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x01},  // q
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10, 0x00},  // r
    {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E, 0x00},  // s
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06, 0x00},  // t
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D, 0x00},  // u
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04, 0x00},  // v
    {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A, 0x00},  // w
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x00},  // x
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // y
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F, 0x00},  // z
    {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02, 0x00},  // {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x00},  // |
    {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08, 0x00},  // }
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00, 0x00},  // ~
};

void DrawText(Painter& p, int32_t x, int32_t y, const std::string& text, uint32_t color) {
  for (char ch : text) {
    unsigned c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127) {
      const uint8_t* glyph = GLYPHS[c - 32];
      for (int32_t row = 0; row < GLYPH_H; row++)
        for (int32_t col = 0; col < GLYPH_W; col++)
          if (glyph[row] & (0x10 >> col)) p.Fill(x + col, y + row, 1, 1, color);
    }
    x += GLYPH_ADVANCE;
  }
}

// A caption in lines of at most `columns` characters, broken at spaces
// where it can be, at most `lines` of them, the last cut with "...". A
// character beyond ASCII shows as '?'.
std::vector<std::string> WrapCaption(const std::string& utf8, size_t columns, size_t lines) {
  std::string text;
  for (unsigned char c : utf8) {
    if (c >= 0x80 && c < 0xC0) continue;  // a continuation byte
    text += c >= 32 && c < 127 ? char(c) : '?';
  }
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size() && out.size() < lines) {
    while (at < text.size() && text[at] == ' ') at++;
    size_t end = std::min(text.size(), at + columns);
    if (end < text.size()) {
      size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > at) end = space;
    }
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  while (at < text.size() && text[at] == ' ') at++;
  if (at < text.size() && !out.empty()) {
    std::string& tail = out.back();
    tail = tail.substr(0, std::min(tail.size(), columns > 3 ? columns - 3 : 0)) + "...";
  }
  return out;
}

// Write callback for libpng; the io pointer is the output vector passed to png_set_write_fn.
void AppendToVector(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// libpng reports errors by longjmp: nothing with a destructor lives
// between setjmp and the calls that can jump.
bool EncodeRows(int32_t width, int32_t height, int colorType, const std::vector<png_bytep>& rows,
                std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error in any call below comes back here with a nonzero value; the structs are freed
  // and false returned. The output may then hold part of a stream.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, out, AppendToVector, nullptr);
  png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (png_bytep row : rows) png_write_row(png, row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The step files of an earlier render would stand beside the new ones and
// read as steps of this recording; nothing else in the folder is touched.
bool RemoveEarlierRender(const std::string& dir, std::string* error) {
  std::error_code ec;
  std::vector<std::filesystem::path> earlier;
  // Matches are collected first and removed afterwards, so the folder does not change while it is
  // being listed.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Looks at the entry itself and not at a link's target: a link with a matching name is removed
    // as a link, and a folder with such a name stays.
    std::filesystem::file_status status = it->symlink_status(ec);
    if (ec) break;
    if ((std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) &&
        IsRenderFileName(it->path().filename().string()))
      earlier.push_back(it->path());
  }
  if (ec) {
    *error = "cannot list " + dir + ": " + ec.message();
    return false;
  }
  for (const std::filesystem::path& path : earlier) {
    // remove also returns false when the file is already gone; only a set error code counts as
    // failure.
    if (!std::filesystem::remove(path, ec) && ec) {
      *error = "cannot remove " + path.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

}  // namespace

// The result refers to tags by index, so it can only be painted with this same file.
Storyboard Compose(const CaptureFile& file) { return Composer(file).Run(); }

// The list is in painting order: screen, marks from oldest to newest, and the pointer on top.
std::vector<Op> Storyboard::Ops(const Step& step) const {
  std::vector<Op> ops = step.screen;
  for (size_t i = step.firstMark; i < step.endMark && i < marks.size(); i++)
    ops.insert(ops.end(), marks[i].begin(), marks[i].end());
  if (step.hasCursor) ops.push_back(step.cursor);
  return ops;
}

bool Paint(const CaptureFile& file, const Storyboard& board, const Step& step, Canvas* canvas,
           std::string* error, uint64_t maxPixels) {
  // The signs are tested before the casts, as a negative side would become a huge unsigned number.
  // On refusal the canvas is left as it was.
  if (board.width <= 0 || board.height <= 0 ||
      uint64_t(board.width) * uint64_t(board.height) > maxPixels) {
    *error = Format("cannot paint a capture rectangle of %dx%d pixels", board.width, board.height);
    return false;
  }
  canvas->width = board.width;
  canvas->height = board.height;
  // Resets every pixel to black, which matters because RenderSteps reuses one canvas for all
  // steps.
  canvas->rgb.assign(size_t(board.width) * size_t(board.height) * 3, 0);
  Painter p(*canvas);
  for (const Op& op : board.Ops(step)) {
    switch (op.type) {
      case Op::Image: p.Image(file.tags[op.tag], op.x, op.y); break;
      case Op::Cursor: p.Cursor(file.tags[op.tag], op.x, op.y); break;
      case Op::Rect: p.Fill(op.x, op.y, op.width, op.height, op.color); break;
      case Op::Line: p.Line(op.x, op.y, op.x1, op.y1, op.size, op.color); break;
    }
  }
  return true;
}

namespace {

bool SameOp(const Op& a, const Op& b) {
  return a.type == b.type && a.tag == b.tag && a.x == b.x && a.y == b.y && a.x1 == b.x1 &&
         a.y1 == b.y1 && a.width == b.width && a.height == b.height && a.size == b.size &&
         a.color == b.color;
}

bool SameOps(const std::vector<Op>& a, const std::vector<Op>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameOp);
}

// The step's drawing on the part of the picture at (x, y), w by h.
void PaintPart(const CaptureFile& file, const std::vector<Op>& ops, int64_t x, int64_t y, int32_t w,
               int32_t h, Canvas* canvas) {
  canvas->width = w;
  canvas->height = h;
  canvas->rgb.assign(size_t(w) * size_t(h) * 3, 0);
  Painter p(*canvas);
  for (const Op& op : ops) {
    switch (op.type) {
      case Op::Image: p.Image(file.tags[op.tag], op.x - x, op.y - y); break;
      case Op::Cursor: p.Cursor(file.tags[op.tag], op.x - x, op.y - y); break;
      case Op::Rect: p.Fill(op.x - x, op.y - y, op.width, op.height, op.color); break;
      case Op::Line: p.Line(op.x - x, op.y - y, op.x1 - x, op.y1 - y, op.size, op.color); break;
    }
  }
}

}  // namespace

bool SamePicture(const CaptureFile& file, const Storyboard& board, const Step& a, const Step& b) {
  std::vector<Op> opsA = board.Ops(a), opsB = board.Ops(b);
  if (SameOps(opsA, opsB)) return true;
  // Only the frame's image may differ: the background, the marks and the
  // cursor are the same drawing.
  if (a.screen.empty() || b.screen.empty() || !SameOp(a.screen[0], b.screen[0]) ||
      a.firstMark != b.firstMark || a.endMark != b.endMark || a.hasCursor != b.hasCursor ||
      (a.hasCursor && !SameOp(a.cursor, b.cursor)) || a.screen.size() > 2 || b.screen.size() > 2)
    return false;
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const Step* s : {&a, &b}) {
    if (s->screen.size() < 2) continue;
    const Op& image = s->screen[1];
    const Tag& t = file.tags[image.tag];
    x0 = std::min<int64_t>(x0, image.x);
    y0 = std::min<int64_t>(y0, image.y);
    x1 = std::max<int64_t>(x1, int64_t(image.x) + std::max(t.width, 0));
    y1 = std::max<int64_t>(y1, int64_t(image.y) + std::max(t.height, 0));
  }
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, board.width);
  y1 = std::min<int64_t>(y1, board.height);
  if (x1 <= x0 || y1 <= y0) return true;  // both images lie outside the picture
  Canvas partA, partB;
  PaintPart(file, opsA, x0, y0, int32_t(x1 - x0), int32_t(y1 - y0), &partA);
  PaintPart(file, opsB, x0, y0, int32_t(x1 - x0), int32_t(y1 - y0), &partB);
  return partA.rgb == partB.rgb;
}

// Box average over whole blocks, so that a thumbnail is at most 160 wide.
Canvas Thumbnail(const Canvas& canvas) {
  // Rounds width/160 up: 1920 gives 12 and a 160-wide result, 200 gives 2 and 100. The factor
  // comes from the width alone, so a tall picture can give a thumbnail higher than 160. Columns or
  // rows left over after the last whole block are dropped: 161 wide gives 80.
  int32_t factor = std::max(1, (canvas.width + 159) / 160);
  if (factor == 1) return canvas;
  Canvas t;
  t.width = std::max(1, canvas.width / factor);
  t.height = std::max(1, canvas.height / factor);
  t.rgb.assign(size_t(t.width) * t.height * 3, 0);
  for (int32_t y = 0; y < t.height; y++)
    for (int32_t x = 0; x < t.width; x++)
      for (int i = 0; i < 3; i++) {
        // The count falls below factor x factor when the picture is lower than one block. Half of
        // it is added before dividing, to round to nearest.
        unsigned sum = 0, count = 0;
        for (int32_t dy = 0; dy < factor && y * factor + dy < canvas.height; dy++)
          for (int32_t dx = 0; dx < factor && x * factor + dx < canvas.width; dx++, count++)
            sum += canvas.rgb[(size_t(y * factor + dy) * canvas.width + (x * factor + dx)) * 3 + i];
        t.rgb[(size_t(y) * t.width + x) * 3 + i] = uint8_t(count ? (sum + count / 2) / count : 0);
      }
  return t;
}

Canvas ContactSheet(const std::vector<Canvas>& thumbnails,
                    const std::vector<std::string>& captions) {
  constexpr int32_t PAD = 6, LABEL = 14, COLUMNS = 6, CAPTION_LINES = 3;
  int32_t cellW = 1, cellH = 1;
  for (const Canvas& t : thumbnails) {
    cellW = std::max(cellW, t.width);
    cellH = std::max(cellH, t.height);
  }
  // Room under every thumbnail for the longest caption, when there is one.
  bool captioned = std::any_of(captions.begin(), captions.end(),
                               [](const std::string& c) { return !c.empty(); });
  size_t columnsOfText = size_t(std::max(cellW, GLYPH_ADVANCE * 8) / GLYPH_ADVANCE);
  cellW = std::max(cellW, captioned ? int32_t(columnsOfText) * GLYPH_ADVANCE : cellW);
  const int32_t captionH = captioned ? 3 + CAPTION_LINES * LINE_H : 0;
  int32_t count = int32_t(thumbnails.size());
  int32_t columns = std::max(1, std::min(COLUMNS, count));
  int32_t rows = std::max(1, (count + columns - 1) / columns);
  Canvas sheet;
  sheet.width = PAD + columns * (cellW + PAD);
  sheet.height = PAD + rows * (LABEL + cellH + captionH + PAD);
  sheet.rgb.assign(size_t(sheet.width) * sheet.height * 3, 0x30);
  Painter p(sheet);
  for (int32_t i = 0; i < count; i++) {
    int32_t x = PAD + (i % columns) * (cellW + PAD);
    int32_t y = PAD + (i / columns) * (LABEL + cellH + captionH + PAD);
    DrawNumber(p, x, y + 1, size_t(i) + 1, 2, 0xFFFFFF);
    const Canvas& t = thumbnails[i];
    for (int32_t row = 0; row < t.height; row++)
      std::copy(&t.rgb[size_t(row) * t.width * 3], &t.rgb[size_t(row + 1) * t.width * 3],
                &sheet.rgb[(size_t(y + LABEL + row) * sheet.width + x) * 3]);
    if (size_t(i) >= captions.size()) continue;
    int32_t lineY = y + LABEL + cellH + 3;
    for (const std::string& text : WrapCaption(captions[i], columnsOfText, CAPTION_LINES)) {
      DrawText(p, x, lineY, text, 0xFFFFFF);
      lineY += LINE_H;
    }
  }
  return sheet;
}

// Colour and alpha come as separate planes, alpha with one byte a pixel; a null alpha gives an RGB
// file. The output is cleared first, even when the size is then refused.
bool EncodePng(int32_t width, int32_t height, const uint8_t* rgb, const uint8_t* alpha,
               std::vector<uint8_t>* png) {
  png->clear();
  if (width <= 0 || height <= 0) return false;
  std::vector<uint8_t> rgba;
  // The rows point into rgba or the caller's buffer, so both must stay in place until EncodeRows
  // returns. These vectors live here and not in EncodeRows, so a longjmp there skips no
  // destructor.
  std::vector<png_bytep> rows(height);
  if (alpha) {
    rgba.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; i++) {
      std::copy(rgb + i * 3, rgb + i * 3 + 3, &rgba[i * 4]);
      rgba[i * 4 + 3] = alpha[i];
    }
    for (int32_t y = 0; y < height; y++) rows[y] = &rgba[size_t(y) * width * 4];
  } else {
    // The cast only fits the row table's type; encoding does not write to the pixels.
    for (int32_t y = 0; y < height; y++)
      rows[y] = const_cast<png_bytep>(rgb + size_t(y) * width * 3);
  }
  return EncodeRows(width, height, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, rows,
                    png);
}

// Step 12 at offset 48 of kind "wheel" becomes step-0012-at-48-wheel.png. The padding keeps names
// in step order up to 9999. IsRenderFileName must accept whatever this produces, or old files
// would survive the next render.
std::string StepFileName(const Step& step) {
  return Format("step-%04llu-at-%llu-%s.png", static_cast<unsigned long long>(step.number),
                static_cast<unsigned long long>(step.offset), step.kind.c_str());
}

// The names StepFileName gives: step-NNNN-at-OFFSET-KIND.png, the number of
// four digits or more, the kind lower-case words joined by '-'.
bool IsRenderFileName(const std::string& name) {
  if (name == "contact-sheet.png") return true;
  size_t at = 0;
  auto literal = [&](const char* text) {
    const size_t length = strlen(text);
    // compare throws if the start is past the end of the name; that cannot happen here, as the
    // position moves only over characters that matched.
    if (name.compare(at, length, text) != 0) return false;
    at += length;
    return true;
  };
  // Takes as many characters of the class as there are and succeeds if there were enough.
  auto run = [&](int (*in)(int), size_t least) {
    const size_t start = at;
    while (at < name.size() && in(static_cast<unsigned char>(name[at]))) at++;
    return at - start >= least;
  };
  // Plain ASCII ranges, so the locale has no say in which files are deleted.
  auto lower = [](int c) { return c >= 'a' && c <= 'z' ? 1 : 0; };
  auto digit = [](int c) { return c >= '0' && c <= '9' ? 1 : 0; };
  if (!literal("step-") || !run(digit, 4) || !literal("-at-") || !run(digit, 1)) return false;
  // One round per word: "-frame-mouse-up" takes three. At least one word is required.
  do {
    if (!literal("-") || !run(lower, 1)) return false;
  } while (at < name.size() && name[at] == '-');
  // The name must end here, so a copy such as "step-0012-at-48-wheel.png.bak" is not taken for a
  // render.
  return literal(".png") && at == name.size();
}

namespace {

// The element's rectangle on the step's thumbnail, a pixel wide, at the
// thumbnail's scale.
void ClickBox(Canvas& thumbnail, int32_t pictureWidth, const StepWords& said) {
  const int32_t factor = std::max(1, (pictureWidth + 159) / 160);
  int32_t x0 = said.x / factor, y0 = said.y / factor;
  int32_t x1 = std::max(x0 + 1, (said.x + said.width - 1) / factor);
  int32_t y1 = std::max(y0 + 1, (said.y + said.height - 1) / factor);
  Painter p(thumbnail);
  std::vector<Op> box;
  Outline(box, x0, y0, x1 - x0 + 1, y1 - y0 + 1, 1, CLICK_BOX);
  for (const Op& op : box) p.Fill(op.x, op.y, op.width, op.height, op.color);
}

}  // namespace

bool RenderSteps(const CaptureFile& file, const std::string& dir, std::vector<std::string>* written,
                 std::string* error) {
  if (!MakeDirectory(dir, error)) return false;
  if (!RemoveEarlierRender(dir, error)) return false;
  Storyboard board = Compose(file);
  // With descriptions in the file, every press is captioned by its
  // sentence and its click box drawn on its thumbnail.
  const bool describe = HasTargets(file);
  std::vector<StepWords> words =
      describe ? DescribeSteps(file, board, false) : std::vector<StepWords>();
  std::vector<std::string> captions;
  std::vector<Canvas> thumbnails;
  Canvas canvas;
  std::vector<uint8_t> png;
  for (const Step& step : board.steps) {
    if (!Paint(file, board, step, &canvas, error)) return false;
    std::string path = (std::filesystem::path(dir) / StepFileName(step)).string();
    if (!EncodePng(canvas.width, canvas.height, canvas.rgb.data(), nullptr, &png)) {
      *error = "cannot encode " + path;
      return false;
    }
    if (!WriteBytes(path, png, error)) return false;
    if (written) written->push_back(path);
    thumbnails.push_back(Thumbnail(canvas));
    if (!describe) continue;
    const StepWords& said = words[step.number - 1];
    captions.push_back(said.press || said.described ? said.sentence : std::string());
    if (said.described && said.width > 0) ClickBox(thumbnails.back(), canvas.width, said);
  }
  Canvas sheet = ContactSheet(thumbnails, captions);
  std::string path = (std::filesystem::path(dir) / "contact-sheet.png").string();
  if (!EncodePng(sheet.width, sheet.height, sheet.rgb.data(), nullptr, &png)) {
    *error = "cannot encode " + path;
    return false;
  }
  if (!WriteBytes(path, png, error)) return false;
  if (written) written->push_back(path);
  return true;
}

}  // namespace vcs
