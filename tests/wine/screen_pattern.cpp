/*
 * Shows a window of four solid colours inside a grey margin and compares pixels, read from the
 * screen or from a recorded image, with the same colour table. Show stores the geometry, starts a
 * thread and waits for an event that the thread sets once its window is created and painted. The
 * thread then pumps messages until Hide posts WM_CLOSE and joins it. The geometry is written
 * before the thread starts, so painting reads it without a lock. Caret requests are sent as
 * messages, which makes them run on the window's thread.
 */
#include "screen_pattern.h"

#include <cstdio>

namespace {

const char PATTERN_CLASS[] = "CaptureHarnessPattern";

// Caret requests, handled on the window's own thread (a caret belongs to it).
const UINT WM_PLACE_CARET = WM_APP + 1;
const UINT WM_REMOVE_CARET = WM_APP + 2;

// Quadrant colours. No channel is 0 or 255, and each quadrant tells red from
// blue, so swapped channels, flipped rows or mirrored columns all show.
const COLORREF QUADRANTS[2][2] = {
    {RGB(200, 40, 30), RGB(30, 190, 60)},   // top: left, right
    {RGB(40, 50, 210), RGB(220, 210, 50)},  // bottom: left, right
};

}  // namespace

// Works after an explicit Hide too, because Hide resets the handles it has closed.
ScreenPattern::~ScreenPattern() { Hide(); }

// Integer halving gives an odd column or row to the right or bottom: with w = 5, columns 0 and 1
// are left and 2 to 4 are right. WM_PAINT must halve the same way.
COLORREF ScreenPattern::Expected(int px, int py, int w, int h) {
  return QUADRANTS[py < h / 2 ? 0 : 1][px < w / 2 ? 0 : 1];
}

std::string ScreenPattern::Compare(const std::vector<uint8_t>& rgb, int w, int h) {
  // Keeps the indexing below inside the vector. Rows are expected without padding, three bytes a
  // pixel.
  if (rgb.size() != size_t(w) * size_t(h) * 3) {
    return "image holds " + std::to_string(rgb.size()) + " bytes, not " +
           std::to_string(size_t(w) * h * 3);
  }
  size_t wrong = 0;
  std::string first;
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      const uint8_t* p = &rgb[(size_t(py) * w + px) * 3];
      COLORREF want = Expected(px, py, w, h);
      if (p[0] != GetRValue(want) || p[1] != GetGValue(want) || p[2] != GetBValue(want)) {
        if (wrong++ == 0) {
          char text[160];
          std::snprintf(text, sizeof text, "pixel (%d, %d) is %u,%u,%u, expected %u,%u,%u", px, py,
                        p[0], p[1], p[2], GetRValue(want), GetGValue(want), GetBValue(want));
          first = text;
        }
      }
    }
  }
  if (wrong == 0) {
    return "";
  }
  return std::to_string(wrong) + " of " + std::to_string(size_t(w) * h) +
         " pixels differ; first: " + first;
}

bool ScreenPattern::Show(int px, int py, int w, int h, int m) {
  x = px;
  y = py;
  width = w;
  height = h;
  margin = m;
  ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread = CreateThread(nullptr, 0, &ThreadMain, this, 0, nullptr);
  if (!thread) {
    return false;
  }
  // The event is also set when the window could not be created, so that failure is reported
  // without waiting out the 10 seconds.
  WaitForSingleObject(ready, 10000);
  return window != nullptr;
}

void ScreenPattern::Hide() {
  if (thread) {
    if (window) {
      // DestroyWindow works only on the thread that owns the window, so the close is posted. It
      // leads through WM_DESTROY and PostQuitMessage to the end of the message loop.
      PostMessageA(window, WM_CLOSE, 0, 0);
    }
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    thread = nullptr;
  }
  if (ready) {
    CloseHandle(ready);
    ready = nullptr;
  }
  window = nullptr;
}

bool ScreenPattern::VisibleOnScreen(DWORD timeoutMs) const {
  struct Probe {
    int px;
    int py;
  };
  // The four corners, and the two pixels that meet at the centre: the last of the top left
  // quadrant and the first of the bottom right one.
  const Probe probes[] = {{0, 0},
                          {width - 1, 0},
                          {0, height - 1},
                          {width - 1, height - 1},
                          {width / 2 - 1, height / 2 - 1},
                          {width / 2, height / 2}};
  DWORD start = GetTickCount();
  for (;;) {
    HDC screen = GetDC(nullptr);
    bool all = true;
    for (const Probe& p : probes) {
      all = all && GetPixel(screen, x + p.px, y + p.py) == Expected(p.px, p.py, width, height);
    }
    all = all && GetPixel(screen, x - margin, y - margin) == MARGIN_COLOUR;
    ReleaseDC(nullptr, screen);
    if (all) {
      return true;
    }
    // Unsigned subtraction stays right when the tick count wraps. The screen is probed before this
    // test, so a timeout of 0 still gets one look.
    if (GetTickCount() - start > timeoutMs) {
      return false;
    }
    Sleep(20);
  }
}

bool ScreenPattern::PlaceCaret(int px, int py) {
  return window && SendMessageA(window, WM_PLACE_CARET, WPARAM(px), LPARAM(py)) != 0;
}

void ScreenPattern::RemoveCaret() {
  if (window) {
    SendMessageA(window, WM_REMOVE_CARET, 0, 0);
  }
}

DWORD WINAPI ScreenPattern::ThreadMain(void* param) {
  ScreenPattern* self = static_cast<ScreenPattern*>(param);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = PATTERN_CLASS;
  // On a second Show this fails because the class is still registered, and the window is made from
  // the first registration.
  RegisterClassA(&wc);
  self->window = CreateWindowExA(WS_EX_TOOLWINDOW, PATTERN_CLASS, "Capture harness pattern",
                                 WS_POPUP, self->x - self->margin, self->y - self->margin,
                                 self->width + 2 * self->margin, self->height + 2 * self->margin,
                                 nullptr, nullptr, instance, self);
  if (self->window) {
    ShowWindow(self->window, SW_SHOWNOACTIVATE);
    UpdateWindow(self->window);
  }
  // Comes after UpdateWindow, which paints before it returns, so Show does not wake up before the
  // first paint.
  SetEvent(self->ready);
  if (!self->window) {
    return 1;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

LRESULT CALLBACK ScreenPattern::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The object arrives as the last argument of CreateWindowExA. A message that comes before this
  // one finds a null self, so the default branch must not use it.
  if (message == WM_NCCREATE) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                      LONG_PTR(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
  }
  auto* self = reinterpret_cast<ScreenPattern*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT all = {0, 0, self->width + 2 * self->margin, self->height + 2 * self->margin};
      HBRUSH grey = CreateSolidBrush(MARGIN_COLOUR);
      FillRect(dc, &all, grey);
      DeleteObject(grey);
      int m = self->margin;
      int halfW = self->width / 2;
      int halfH = self->height / 2;
      // The right and bottom edges of a RECT are exclusive: with margin 16 and width 5, the left
      // half covers columns 16 and 17, the right half 18 to 20.
      const RECT quadrants[2][2] = {
          {{m, m, m + halfW, m + halfH}, {m + halfW, m, m + self->width, m + halfH}},
          {{m, m + halfH, m + halfW, m + self->height},
           {m + halfW, m + halfH, m + self->width, m + self->height}},
      };
      for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) {
          HBRUSH brush = CreateSolidBrush(QUADRANTS[row][col]);
          FillRect(dc, &quadrants[row][col], brush);
          DeleteObject(brush);
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PLACE_CARET:
      return CreateCaret(hwnd, nullptr, CARET_WIDTH, CARET_HEIGHT) &&
             SetCaretPos(self->margin + int(wParam), self->margin + int(lParam));
    case WM_REMOVE_CARET: DestroyCaret(); return 0;
    case WM_KEYDOWN:
      // Virtual key codes of letters equal their capital ASCII codes, with or without Shift.
      if (wParam >= 'A' && wParam <= 'Z') {
        POINT caret;
        if (GetCaretPos(&caret)) {
          SetCaretPos(caret.x + CARET_ADVANCE, caret.y);
        }
      }
      return 0;
    case WM_ERASEBKGND: return 1;                 // WM_PAINT covers every pixel
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;  // a click must not change what is on screen
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}
