// What a step acted on: the element under a press, or the one with the
// keyboard focus, as the accessibility of the desktop describes it now. One
// seam with two sides: MSAA (oleacc) on Windows, the virtual desktop's
// windows on the host (VTargetDescriberMsaa.cpp, VTargetDescriberHost.cpp);
// the window facts around it (class, style, top-level title, program) are
// common. Called on lookup threads only: an answer may take long, or never
// come, when the application does not answer.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/win32.h"

// Whether the lookup answered.
const uint8_t TARGET_ANSWERED = 0;
const uint8_t TARGET_NO_ANSWER = 1;
const uint8_t TARGET_NOTHING_THERE = 2;

// The kinds of control a description names.
const uint8_t TARGET_KIND_UNKNOWN = 0;
const uint8_t TARGET_KIND_PUSH_BUTTON = 1;
const uint8_t TARGET_KIND_CHECK_BOX = 2;
const uint8_t TARGET_KIND_RADIO_BUTTON = 3;
const uint8_t TARGET_KIND_EDIT = 4;
const uint8_t TARGET_KIND_COMBO_BOX = 5;
const uint8_t TARGET_KIND_LIST = 6;
const uint8_t TARGET_KIND_LIST_ITEM = 7;
const uint8_t TARGET_KIND_MENU_ITEM = 8;
const uint8_t TARGET_KIND_LINK = 9;
const uint8_t TARGET_KIND_TAB = 10;
const uint8_t TARGET_KIND_WINDOW = 11;
const uint8_t TARGET_KIND_TEXT = 12;
const uint8_t TARGET_KIND_SCROLL_BAR = 13;
const uint8_t TARGET_KIND_SLIDER = 14;
const uint8_t TARGET_KIND_TREE_ITEM = 15;

// A password field: only its role, kind and rectangle are kept.
const uint8_t TARGET_FLAG_PROTECTED = 1;

struct VTargetDescription {
  uint8_t answer = TARGET_NO_ANSWER;
  uint8_t kind = TARGET_KIND_UNKNOWN;
  uint8_t flags = 0;
  int32_t role = 0;          // MSAA role number, 0 when none
  RECT rect = {0, 0, 0, 0};  // screen coordinates; empty when unknown
  // UTF-8. The accessible name, never a value or text content.
  std::string name;
  std::string className;
  std::string windowTitle;
  std::string executable;  // base name, "notepad.exe"
};

class VTargetDescriber {
public:
  // Prepares the calling lookup thread (COM on Windows, with the libraries
  // loaded at the first call); false when that failed and every lookup of
  // the thread gives "nothing there". EndThread undoes a BeginThread that
  // succeeded.
  static bool BeginThread();
  static void EndThread();

  // The element under `point` (screen coordinates).
  static VTargetDescription AtPoint(POINT point);
  // The element with the keyboard focus of the foreground thread.
  static VTargetDescription Focused();

  // The kind an MSAA role names; TARGET_KIND_UNKNOWN for the generic ones
  // (window, client, pane), where the window class decides.
  static uint8_t KindOfRole(int32_t role);
  // The kind of a standard control from its window class and style.
  static uint8_t KindOfWindow(const char* className, DWORD style);

private:
  // The platform's side: what its accessibility says of the element at the
  // point or of the window's client (role, name, rectangle, protected);
  // false when nothing answers there or the call failed.
  static bool AccessibleAtPoint(POINT point, VTargetDescription* out);
  static bool AccessibleOfWindow(HWND window, VTargetDescription* out);
  // A window's text as UTF-8, read without asking the window.
  static std::string WindowText(HWND window);
  // The base name of the program that owns the window.
  static std::string ExecutableOf(HWND window);

  static VTargetDescription Describe(HWND window, bool answered, VTargetDescription found);
};
