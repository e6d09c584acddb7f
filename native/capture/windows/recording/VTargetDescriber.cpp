#include "recording/VTargetDescriber.h"

#include <string.h>

namespace {

// MSAA role numbers (ROLE_SYSTEM_*).
const int32_t ROLE_SCROLLBAR = 3;
const int32_t ROLE_MENUITEM = 12;
const int32_t ROLE_LINK = 30;
const int32_t ROLE_LIST = 33;
const int32_t ROLE_LISTITEM = 34;
const int32_t ROLE_OUTLINEITEM = 36;
const int32_t ROLE_PAGETAB = 37;
const int32_t ROLE_STATICTEXT = 41;
const int32_t ROLE_TEXT = 42;
const int32_t ROLE_PUSHBUTTON = 43;
const int32_t ROLE_CHECKBUTTON = 44;
const int32_t ROLE_RADIOBUTTON = 45;
const int32_t ROLE_COMBOBOX = 46;
const int32_t ROLE_SLIDER = 51;
const int32_t ROLE_BUTTONDROPDOWN = 56;
const int32_t ROLE_BUTTONMENU = 57;
const int32_t ROLE_SPLITBUTTON = 62;

// Button styles, the low four bits.
const DWORD BUTTON_TYPE_MASK = 0x0F;
const DWORD EDIT_PASSWORD = 0x0020;

const struct {
  const char* className;
  uint8_t kind;
} CLASS_KINDS[] = {
    {"Edit", TARGET_KIND_EDIT},
    {"RichEdit20A", TARGET_KIND_EDIT},
    {"RichEdit20W", TARGET_KIND_EDIT},
    {"RICHEDIT50W", TARGET_KIND_EDIT},
    {"ComboBox", TARGET_KIND_COMBO_BOX},
    {"ComboBoxEx32", TARGET_KIND_COMBO_BOX},
    {"ListBox", TARGET_KIND_LIST},
    {"SysListView32", TARGET_KIND_LIST},
    {"Static", TARGET_KIND_TEXT},
    {"ScrollBar", TARGET_KIND_SCROLL_BAR},
    {"msctls_trackbar32", TARGET_KIND_SLIDER},
    {"SysTabControl32", TARGET_KIND_TAB},
    {"SysLink", TARGET_KIND_LINK},
    {"#32768", TARGET_KIND_MENU_ITEM},
};

bool SameClass(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

uint8_t KindOfButton(DWORD style) {
  switch (style & BUTTON_TYPE_MASK) {
    case 0x0:  // push
    case 0x1:  // default push
    case 0xB:  // owner-drawn
      return TARGET_KIND_PUSH_BUTTON;
    case 0x2:  // check box
    case 0x3:  // automatic
    case 0x5:  // three states
    case 0x6: return TARGET_KIND_CHECK_BOX;
    case 0x4:
    case 0x9: return TARGET_KIND_RADIO_BUTTON;
    default: return TARGET_KIND_UNKNOWN;  // a group box, among others
  }
}

VTargetDescription NothingThere() {
  VTargetDescription none;
  none.answer = TARGET_NOTHING_THERE;
  return none;
}

}  // namespace

uint8_t VTargetDescriber::KindOfRole(int32_t role) {
  switch (role) {
    case ROLE_PUSHBUTTON:
    case ROLE_BUTTONDROPDOWN:
    case ROLE_BUTTONMENU:
    case ROLE_SPLITBUTTON: return TARGET_KIND_PUSH_BUTTON;
    case ROLE_CHECKBUTTON: return TARGET_KIND_CHECK_BOX;
    case ROLE_RADIOBUTTON: return TARGET_KIND_RADIO_BUTTON;
    case ROLE_TEXT: return TARGET_KIND_EDIT;
    case ROLE_COMBOBOX: return TARGET_KIND_COMBO_BOX;
    case ROLE_LIST: return TARGET_KIND_LIST;
    case ROLE_LISTITEM: return TARGET_KIND_LIST_ITEM;
    case ROLE_MENUITEM: return TARGET_KIND_MENU_ITEM;
    case ROLE_LINK: return TARGET_KIND_LINK;
    case ROLE_PAGETAB: return TARGET_KIND_TAB;
    case ROLE_STATICTEXT: return TARGET_KIND_TEXT;
    case ROLE_SCROLLBAR: return TARGET_KIND_SCROLL_BAR;
    case ROLE_SLIDER: return TARGET_KIND_SLIDER;
    case ROLE_OUTLINEITEM: return TARGET_KIND_TREE_ITEM;
    default: return TARGET_KIND_UNKNOWN;
  }
}

uint8_t VTargetDescriber::KindOfWindow(const char* className, DWORD style) {
  if (SameClass(className, "Button")) return KindOfButton(style);
  for (const auto& entry : CLASS_KINDS) {
    if (SameClass(className, entry.className)) return entry.kind;
  }
  return TARGET_KIND_UNKNOWN;
}

VTargetDescription VTargetDescriber::AtPoint(POINT point) {
  HWND window = WindowFromPoint(point);
  if (window == nullptr) return NothingThere();
  VTargetDescription found;
  bool answered = AccessibleAtPoint(point, &found);
  return Describe(window, answered, found);
}

VTargetDescription VTargetDescriber::Focused() {
  HWND foreground = GetForegroundWindow();
  DWORD thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  if (thread == 0) return NothingThere();
  GUITHREADINFO info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(thread, &info)) return NothingThere();
  HWND focus = info.hwndFocus != nullptr ? info.hwndFocus : info.hwndActive;
  if (focus == nullptr) return NothingThere();
  VTargetDescription found;
  bool answered = AccessibleOfWindow(focus, &found);
  return Describe(focus, answered, found);
}

// The window facts around what the accessibility said. A window gone by
// now (or one that never answered) is nothing there.
VTargetDescription VTargetDescriber::Describe(HWND window, bool answered,
                                              VTargetDescription found) {
  if (!answered || !IsWindow(window)) return NothingThere();
  char className[256] = "";
  GetClassNameA(window, className, sizeof className);
  DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  HWND root = GetAncestor(window, GA_ROOT);
  if (root == nullptr) root = window;

  found.answer = TARGET_ANSWERED;
  // The platform side may know the kind better than the role (a menu).
  if (found.kind == TARGET_KIND_UNKNOWN) found.kind = KindOfRole(found.role);
  if (found.kind == TARGET_KIND_UNKNOWN) found.kind = KindOfWindow(className, style);
  if (found.kind == TARGET_KIND_UNKNOWN && root == window) found.kind = TARGET_KIND_WINDOW;
  if (SameClass(className, "Edit") && (style & EDIT_PASSWORD) != 0) {
    found.flags |= TARGET_FLAG_PROTECTED;
  }
  if (found.rect.right <= found.rect.left || found.rect.bottom <= found.rect.top) {
    GetWindowRect(window, &found.rect);
  }
  if ((found.flags & TARGET_FLAG_PROTECTED) != 0) {
    found.name.clear();
    return found;
  }
  found.className = className;
  found.windowTitle = WindowText(root);
  // An open menu is a window of its own, without a title: it belongs to
  // the window in front.
  if (found.windowTitle.empty() && SameClass(className, "#32768")) {
    HWND front = GetForegroundWindow();
    if (front != nullptr) found.windowTitle = WindowText(front);
  }
  found.executable = ExecutableOf(window);
  return found;
}
