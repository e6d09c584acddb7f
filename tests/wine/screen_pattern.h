// A window of the harness that paints a known picture under the capture
// rectangle, so that the images the DLL records can be compared pixel by
// pixel with what was on screen. It runs its own message loop on a thread of
// its own, so it keeps painting while the harness waits.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class ScreenPattern {
public:
  ScreenPattern() = default;
  ~ScreenPattern();
  ScreenPattern(const ScreenPattern&) = delete;
  ScreenPattern& operator=(const ScreenPattern&) = delete;

  // Covers the capture rectangle (screen pixels) and a grey margin around it.
  bool Show(int x, int y, int width, int height, int margin);
  void Hide();
  HWND Window() const { return window; }

  // Waits until the screen shows the picture; false after timeoutMs.
  bool VisibleOnScreen(DWORD timeoutMs) const;

  // A caret of CARET_WIDTH x CARET_HEIGHT at (px, py) of the capture
  // rectangle, as a text field has; each letter key pressed moves it
  // CARET_ADVANCE pixels right. It is never shown: a blinking caret would
  // change the pixels that the images are compared with.
  bool PlaceCaret(int px, int py);
  void RemoveCaret();
  static const int CARET_WIDTH = 1;
  static const int CARET_HEIGHT = 16;
  static const int CARET_ADVANCE = 7;

  // The colour at (px, py) of the capture rectangle: four quadrants whose
  // boundaries sit at width / 2 and height / 2.
  static COLORREF Expected(int px, int py, int width, int height);
  static const COLORREF MARGIN_COLOUR = RGB(128, 128, 128);

  // Compares top-down RGB rows of a whole capture-rectangle image with the
  // picture; an empty result means they agree.
  static std::string Compare(const std::vector<uint8_t>& rgb, int width, int height);

private:
  static DWORD WINAPI ThreadMain(void* param);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int margin = 0;
  HANDLE thread = nullptr;
  HANDLE ready = nullptr;
  HWND window = nullptr;
};
