#include "bridge/VKeyStroke.h"

#include "platform/win32.h"

namespace {

// Java extended modifier masks.
const int32_t SHIFT_DOWN_MASK = 0x40;
const int32_t CTRL_DOWN_MASK = 0x80;
const int32_t ALT_DOWN_MASK = 0x200;

// A low-level hook sees left and right modifier keys; a hot key names the
// generic key, and pressing a modifier means that modifier is wanted down.
//   key                    folded to     bit added
//   VK_LSHIFT, VK_RSHIFT   VK_SHIFT      0x40
//   VK_LCONTROL, VK_RCONTROL VK_CONTROL  0x80
//   VK_LMENU, VK_RMENU     VK_MENU       0x200
struct Fold {
  DWORD left;
  DWORD right;
  DWORD generic;
  int32_t bit;
};
const Fold FOLDS[] = {
    {VK_LSHIFT, VK_RSHIFT, VK_SHIFT, SHIFT_DOWN_MASK},
    {VK_LCONTROL, VK_RCONTROL, VK_CONTROL, CTRL_DOWN_MASK},
    {VK_LMENU, VK_RMENU, VK_MENU, ALT_DOWN_MASK},
};

bool IsDown(int virtualKey) { return GetKeyState(virtualKey) < 0; }

}  // namespace

bool VKeyStroke::Matches(DWORD key) const {
  int32_t wanted = modifiers;
  for (const Fold& fold : FOLDS) {
    if (key == fold.left || key == fold.right) {
      key = fold.generic;
      wanted |= fold.bit;
      break;
    }
  }
  // Code 0 never matches: a key event never carries it.
  if (code == 0 || static_cast<DWORD>(code) != key) return false;
  if (IsDown(VK_CONTROL) != ((wanted & CTRL_DOWN_MASK) != 0)) return false;
  if (IsDown(VK_SHIFT) != ((wanted & SHIFT_DOWN_MASK) != 0)) return false;
  if (IsDown(VK_MENU) != ((wanted & ALT_DOWN_MASK) != 0)) return false;
  return true;
}
