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
// Where the user's text starts, in the editor's client coordinates.
const LONG TEXT_LEFT = 40;
const LONG TEXT_TOP = 80;
const LONG CHAR_WIDTH = 9;
const LONG LINE_HEIGHT = 18;

// One typed key, with the caret column it leaves behind.
void Type(DWORD t, HWND edit, DWORD vk, LONG column, LONG line) {
  KeyPress(t, vk, 40);
  At(t + 1, [edit, column, line] {
    RECT caret = {TEXT_LEFT + column * CHAR_WIDTH, TEXT_TOP + line * LINE_HEIGHT,
                  TEXT_LEFT + column * CHAR_WIDTH + 1, TEXT_TOP + (line + 1) * LINE_HEIGHT};
    SetCaret(EDITOR_THREAD, edit, caret);
  });
}

void PlayEditorScene(DWORD start) {
  HWND editor = AddAppWindow(EDITOR_RECT, "notes.txt - Editor", EDITOR_THREAD);
  RECT editRect = {EDITOR_RECT.left, EDITOR_RECT.top + EDITOR_CAPTION, EDITOR_RECT.right,
                   EDITOR_RECT.bottom};
  HWND edit = AddChildWindow(editor, editRect);
  SetForeground(editor);
  SetThreadFocus(EDITOR_THREAD, edit);
  SetPointer(1200, 900);

  DWORD t = start;
  // The pointer comes over from the right and clicks into the text.
  for (int step = 0; step <= 10; step++) {
    MouseMove(t + step * 30, 1200 - step * 80, 900 - step * 50);
  }
  t += 400;
  Click(t, Button::Left, 400, 400);

  // "Hello", then Enter.
  t += 300;
  const DWORD word[] = {'H', 'E', 'L', 'L', 'O'};
  for (int i = 0; i < 5; i++) Type(t + i * 120, edit, word[i], i + 1, 0);
  Type(t + 5 * 120, edit, VK_RETURN, 0, 1);

  // A drag across the text: a selection.
  t += 1000;
  MouseDown(t, Button::Left, 300, 450);
  for (int step = 1; step <= 10; step++) MouseMove(t + step * 40, 300 + step * 30, 450 + step * 5);
  MouseUp(t + 480, Button::Left, 600, 500);

  // Two notches of the wheel toward the user, then the screenshot hot key.
  t += 900;
  Wheel(t, 500, 400, -WHEEL_DELTA);
  Wheel(t + 80, 500, 400, -WHEEL_DELTA);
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
