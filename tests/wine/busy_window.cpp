#include "busy_window.h"

#include <cstdint>
#include <cstring>

#include "session_harness.h"

BusyWindow::~BusyWindow() { Close(); }

bool BusyWindow::Open(int left, int top, int w, int h, Content content) {
  x = left;
  y = top;
  width = w;
  height = h;
  kind = content;
  // Close leaves this false, which would end a new painter before its first frame.
  painting = true;
  frames = 0;
  ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  windowThread = CreateThread(nullptr, 0, &WindowMain, this, 0, nullptr);
  // The event is signalled even when window creation fails, so the handle is tested as well as the
  // wait. After a false return the handles stay set for Close to release.
  if (!windowThread || WaitForSingleObject(ready, 10000) != WAIT_OBJECT_0 || !window) {
    return false;
  }
  if (kind != Content::Still) {
    painter = CreateThread(nullptr, 0, &PaintMain, this, 0, nullptr);
  }
  SetForegroundWindow(window);
  return WaitFor([&] { return GetForegroundWindow() == window; }, 2.0);
}

void BusyWindow::Close() {
  // The painter must end before the window it draws into. It tests the flag once per frame, so it
  // finishes the current frame first.
  painting = false;
  if (painter) {
    WaitForSingleObject(painter, 5000);
    CloseHandle(painter);
    painter = nullptr;
  }
  if (windowThread) {
    // Only the thread that created a window can destroy it, hence a message. WM_CLOSE leads to
    // WM_DESTROY, whose quit message ends the loop in WindowMain.
    PostMessageA(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(windowThread, 5000);
    CloseHandle(windowThread);
    windowThread = nullptr;
    window = nullptr;
  }
  if (ready) {
    CloseHandle(ready);
    ready = nullptr;
  }
}

uint32_t BusyWindow::NumberedPixel(long frame, int x) {
  const uint32_t number = uint32_t(frame) & 0xFFFF;
  const uint32_t blue = uint32_t(x + frame * 60) & 0xFF;
  return ((number & 0xFF) << 16) | ((number >> 8) << 8) | blue;
}

std::vector<BusyWindow::Key> BusyWindow::Keys() {
  std::lock_guard<std::mutex> lock(mutex);
  return keys;
}

void BusyWindow::ClearKeys() {
  std::lock_guard<std::mutex> lock(mutex);
  keys.clear();
}

bool BusyWindow::Reached(WORD vk, bool up) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const Key& k : keys) {
    if (k.vk == vk && k.up == up) {
      return true;
    }
  }
  return false;
}

int BusyWindow::Presses(WORD vk) {
  std::lock_guard<std::mutex> lock(mutex);
  int n = 0;
  for (const Key& k : keys) {
    // Auto-repeat of a held key counts too: down, down, up gives 2.
    n += k.vk == vk && !k.up;
  }
  return n;
}

LRESULT CALLBACK BusyWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  BusyWindow* self = reinterpret_cast<BusyWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // Null until WindowMain stores the pointer; the first messages arrive during window
      // creation.
      if (self) {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->keys.push_back(
            {WORD(wParam), message == WM_KEYUP || message == WM_SYSKEYUP, Seconds()});
      }
      return 0;
    case WM_ERASEBKGND: return 1;
    // Without validation Windows would keep sending WM_PAINT for the same region.
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

DWORD WINAPI BusyWindow::WindowMain(void* param) {
  BusyWindow* self = static_cast<BusyWindow*>(param);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "CaptureBusyWindow";
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A second window finds the class there already.
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "Busy", WS_POPUP, self->x, self->y, self->width,
                              self->height, nullptr, nullptr, wc.hInstance, nullptr);
  if (hwnd) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(hwnd);
    // A text field's caret inside the capture rectangle, never shown.
    CreateCaret(hwnd, nullptr, 1, 16);
    SetCaretPos(50, 20);
  }
  // Stored before the event is set, because Open reads it right after the wait.
  self->window = hwnd;
  SetEvent(self->ready);
  MSG msg;
  while (hwnd && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

DWORD WINAPI BusyWindow::PaintMain(void* param) {
  BusyWindow* self = static_cast<BusyWindow*>(param);
  const int w = self->width;
  const int h = self->height;
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  uint32_t seed = 0x9E3779B9u;
  for (long frame = 0; self->painting; ++frame) {
    if (self->kind == Content::Random) {
      for (uint32_t& p : pixels) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        p = seed & 0x00FFFFFF;
      }
    } else if (self->kind == Content::Numbered) {
      for (int col = 0; col < w; ++col) pixels[size_t(col)] = NumberedPixel(frame, col);
      for (int row = 1; row < h; ++row)
        std::memcpy(&pixels[size_t(row) * size_t(w)], pixels.data(), size_t(w) * sizeof(uint32_t));
    } else {
      for (int row = 0; row < h; ++row) {
        uint32_t* line = &pixels[size_t(row) * size_t(w)];
        for (int col = 0; col < w; ++col) {
          seed = seed * 1664525u + 1013904223u;
          uint32_t noise = (seed >> 28) & 0x07;
          uint32_t r = uint32_t(col + frame * 3) & 0xFF;
          uint32_t g = uint32_t(row + frame * 2) & 0xFF;
          uint32_t b = uint32_t((col + row) / 2 + frame) & 0xFF;
          line[col] = (((r ^ noise) << 16) | ((g ^ noise) << 8) | (b ^ noise));
        }
      }
    }
    HDC dc = GetDC(self->window);
    SetDIBitsToDevice(dc, 0, 0, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), pixels.data(), &info,
                      DIB_RGB_COLORS);
    ReleaseDC(self->window, dc);
    self->frames = frame + 1;
    // The next frame only once the X server has this one: a pixel read
    // from the screen is a round trip behind it.
    if (self->kind == Content::Numbered) {
      HDC screen = GetDC(nullptr);
      GetPixel(screen, 0, 0);
      ReleaseDC(nullptr, screen);
    }
  }
  return 0;
}
