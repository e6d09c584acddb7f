// The demo scene of the virtual desktop: an editor window under the capture
// rectangle that a user clicks into, types in, drags across and scrolls. It
// plays in real time when CAPTURE_DEMO_SCENE names it, so that a plain Java
// program driving the library has something to record.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/vdesk.h"

namespace vdesk {
namespace {

const DWORD EDITOR_THREAD = 0x0200;
const RECT EDITOR_RECT = {60, 40, 960, 760};
const LONG EDITOR_CAPTION = 24;
// The edit control fills the editor below its caption; text positions are
// in its client coordinates.
const RECT EDIT_RECT = {EDITOR_RECT.left, EDITOR_RECT.top + EDITOR_CAPTION, EDITOR_RECT.right,
                        EDITOR_RECT.bottom};
const LONG TEXT_LEFT = 40;
const LONG TEXT_TOP = 80;
const LONG CHAR_WIDTH = 9;
const LONG LINE_HEIGHT = 18;
const int TEXT_LINES = 30;

const Pixel FRAME_GREY = Rgb(160, 160, 160);
const Pixel CAPTION_BLUE = Rgb(40, 90, 170);
const Pixel PAPER = Rgb(255, 255, 255);
const Pixel INK = Rgb(30, 30, 30);
const Pixel OLD_INK = Rgb(120, 120, 120);
const Pixel SELECTION = Rgb(170, 200, 250);

RECT Rect(LONG left, LONG top, LONG right, LONG bottom) {
  RECT rect = {left, top, right, bottom};
  return rect;
}

// A character cell of the edit control, on screen.
RECT Cell(int column, int line) {
  LONG x = EDIT_RECT.left + TEXT_LEFT + column * CHAR_WIDTH;
  LONG y = EDIT_RECT.top + TEXT_TOP + line * LINE_HEIGHT;
  return Rect(x, y, x + CHAR_WIDTH, y + LINE_HEIGHT);
}

// Text already in the file: grey words of made-up lengths, from line
// `first` on, scrolled by `scroll` lines.
void PaintText(int scroll) {
  FillScreen(Rect(EDIT_RECT.left + 1, EDIT_RECT.top, EDIT_RECT.right - 1, EDIT_RECT.bottom - 1),
             PAPER);
  for (int line = 2; line < TEXT_LINES; line++) {
    int shown = line - scroll;
    if (shown < 2) continue;
    int column = 0;
    for (int word = 0; word < 6; word++) {
      int length = 2 + (line * 7 + word * 5) % 9;
      RECT start = Cell(column, shown);
      RECT end = Cell(column + length, shown);
      FillScreen(Rect(start.left, start.top + 4, end.left - 2, start.bottom - 4), OLD_INK);
      column += length + 1;
    }
  }
}

void PaintEditor() {
  FillScreen(EDITOR_RECT, FRAME_GREY);
  FillScreen(Rect(EDITOR_RECT.left, EDITOR_RECT.top, EDITOR_RECT.right, EDIT_RECT.top),
             CAPTION_BLUE);
  PaintText(0);
}

// The edit control's caret in front of a text cell, in client coordinates.
void PutCaret(HWND edit, int column, int line) {
  RECT cell = Cell(column, line);
  RECT caret = Rect(cell.left - EDIT_RECT.left, cell.top - EDIT_RECT.top,
                    cell.left - EDIT_RECT.left + 1, cell.bottom - EDIT_RECT.top);
  SetCaret(EDITOR_THREAD, edit, caret);
}

// One typed key: its glyph appears and the caret moves behind it.
void Type(DWORD t, HWND edit, DWORD vk, int column, int line) {
  KeyPress(t, vk, 40);
  At(t + 1, [edit, vk, column, line] {
    if (vk != VK_RETURN) {
      RECT glyph = Cell(column - 1, line);
      FillScreen(Rect(glyph.left + 1, glyph.top + 3, glyph.right - 1, glyph.bottom - 3), INK);
    }
    PutCaret(edit, column, line);
  });
}

void PlayEditorScene(DWORD start) {
  PaintEditor();
  HWND editor = AddAppWindow(EDITOR_RECT, "notes.txt - Editor", EDITOR_THREAD);
  HWND edit = AddChildWindow(editor, EDIT_RECT);
  SetForeground(editor);
  SetThreadFocus(EDITOR_THREAD, edit);
  PutCaret(edit, 0, 0);
  SetPointer(1200, 900);

  DWORD t = start;
  // The pointer comes over from the right and clicks into the text.
  for (int step = 0; step <= 10; step++) {
    MouseMove(t + step * 30, 1200 - step * 80, 900 - step * 50);
  }
  t += 400;
  Click(t, Button::Left, 400, 400);

  // "HELLO" on the first line, then Enter.
  t += 300;
  const DWORD word[] = {'H', 'E', 'L', 'L', 'O'};
  for (int i = 0; i < 5; i++) Type(t + i * 120, edit, word[i], i + 1, 0);
  Type(t + 5 * 120, edit, VK_RETURN, 0, 1);

  // A drag across the text selects it.
  t += 1000;
  const LONG fromX = 300, fromY = 450;
  MouseDown(t, Button::Left, fromX, fromY);
  for (int step = 1; step <= 10; step++) {
    LONG x = fromX + step * 30;
    LONG y = fromY + step * 5;
    MouseMove(t + step * 40, x, y);
    At(t + step * 40 + 1, [x, y] { FillScreen(Rect(fromX, fromY - 8, x, y + 8), SELECTION); });
  }
  MouseUp(t + 480, Button::Left, 600, 500);

  // Two notches of the wheel toward the user scroll the text, then the
  // screenshot hot key.
  t += 900;
  for (int notch = 1; notch <= 2; notch++) {
    DWORD at = t + (notch - 1) * 80;
    Wheel(at, 500, 400, -WHEEL_DELTA);
    At(at + 1, [notch] { PaintText(3 * notch); });
  }
  t += 600;
  KeyPress(t, VK_F7, 40);
}

bool PlayNamedScene(const char* name) {
  if (name == nullptr || strcmp(name, "editor") != 0) return false;
  // The JVM takes a moment between loading the library and starting the
  // session; the user starts a second later.
  PlayEditorScene(Now() + 1000);
  return true;
}

[[maybe_unused]] const bool sceneStarted = PlayNamedScene(getenv("CAPTURE_DEMO_SCENE"));

}  // namespace
}  // namespace vdesk

// Referenced by the host library's link so that the scene is part of it.
extern "C" {
int vdesk_demo_scene = 0;
}
