// The border window of a session on the virtual desktop: created around the
// capture rectangle, given its ring region, shown and painted as the session
// paints it, and destroyed. The host layer does this under its lock, so its
// cost is what another thread's control call may wait for; it must not grow
// with the area inside the ring.
#include <benchmark/benchmark.h>

#include "platform/vdesk.h"
#include "platform/win32.h"
#include "quiet_stderr.h"

namespace {

const int BORDER = 2;

LRESULT CALLBACK PaintRing(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
  RECT r;
  GetWindowRect(window, &r);
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_PEN));
  Rectangle(dc, 0, 0, r.right - r.left, r.bottom - r.top);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  ValidateRect(window, nullptr);
  return 0;
}

void BM_BorderWindow(benchmark::State& state) {
  QuietStderr quiet;
  vdesk::Reset();
  vdesk::SetScreen({0, 0, 1920, 1080});
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = PaintRing;
  windowClass.hInstance = vdesk::LibraryModule();
  windowClass.lpszClassName = "BorderBench";
  RegisterClassA(&windowClass);
  const int side = static_cast<int>(state.range(0));
  const int outer = side + 2 * BORDER;
  for (auto _ : state) {
    HWND window =
        CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "BorderBench", "", WS_POPUP, -BORDER,
                        -BORDER, outer, outer, nullptr, nullptr, vdesk::LibraryModule(), nullptr);
    HRGN ring = CreateRectRgn(0, 0, outer, outer);
    HRGN inside = CreateRectRgn(BORDER, BORDER, BORDER + side, BORDER + side);
    CombineRgn(ring, ring, inside, RGN_XOR);
    DeleteObject(inside);
    SetWindowRgn(window, ring, FALSE);
    ShowWindow(window, SW_SHOWNA);
    UpdateWindow(window);
    DestroyWindow(window);
  }
}
BENCHMARK(BM_BorderWindow)
    ->Arg(800)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->ArgName("side")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
