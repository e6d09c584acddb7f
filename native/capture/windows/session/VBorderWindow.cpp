#include "session/VBorderWindow.h"

#include <stdint.h>
#include <string.h>

#include "bridge/VLogger.h"
#include "session/VCaptureController.h"
#include "session/VSessionRequests.h"
#include "session/VSessionState.h"
#include "session/VTargetLookup.h"
#include "session/VTrayIcon.h"
#include "win32/VGdiGuards.h"
#include "win32/VProcessHandles.h"

using namespace VSessionState;

bool VBorderWindow::classRegistered = false;

namespace {

const char* const CLASS_NAME = "ScreenshotWndClass";
const char* const WINDOW_TITLE = "Screenshot";
const UINT CLASS_STYLE = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
const DWORD WINDOW_EX_STYLE = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
const int WINDOW_EXTRA_BYTES = 4;

// A packed point carries each coordinate as a signed 16-bit half, so
// monitors left of or above the primary one give negative values.
int32_t PointX(LPARAM lParam) { return static_cast<int16_t>(LOWORD(lParam)); }
int32_t PointY(LPARAM lParam) { return static_cast<int16_t>(HIWORD(lParam)); }

}  // namespace

bool VBorderWindow::RegisterWindowClass() {
  // Sessions take their turn one after another (VSessionTurn), whatever
  // their threads: the flag is never read or set by two at once.
  if (classRegistered) return true;
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof(windowClass));
  windowClass.style = CLASS_STYLE;
  windowClass.lpfnWndProc = CaptureWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = WINDOW_EXTRA_BYTES;
  windowClass.hInstance = moduleInstance;
  windowClass.hIcon = nullptr;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = CLASS_NAME;
  if (RegisterClassA(&windowClass) == 0) {
    VLogger::Error("Error Registring Window Class: %s", CLASS_NAME);
    return false;
  }
  classRegistered = true;
  return true;
}

bool VBorderWindow::Create(const VRect& bounds) {
  outerRect.left = bounds.x - BORDER_WIDTH;
  outerRect.top = bounds.y - BORDER_WIDTH;
  outerRect.right = bounds.x + bounds.width + BORDER_WIDTH;
  outerRect.bottom = bounds.y + bounds.height + BORDER_WIDTH;
  if (!RegisterWindowClass()) return false;
  HWND window =
      CreateWindowExA(WINDOW_EX_STYLE, CLASS_NAME, WINDOW_TITLE, WS_POPUP, outerRect.left,
                      outerRect.top, outerRect.right - outerRect.left,
                      outerRect.bottom - outerRect.top, nullptr, nullptr, moduleInstance, nullptr);
  captureWindow = window;
  if (window == nullptr) {
    VLogger::Error("CreateWindowEx Failed");
    return false;
  }
  return true;
}

void VBorderWindow::Show(const VRect& bounds) {
  HWND window = captureWindow;
  // Only the ring around the capture rectangle belongs to the window: clicks
  // inside reach the windows beneath, and screen copies do not hold the frame.
  ScopedRegion frame(
      CreateRectRgn(0, 0, outerRect.right - outerRect.left, outerRect.bottom - outerRect.top));
  ScopedRegion inside(CreateRectRgn(BORDER_WIDTH, BORDER_WIDTH, BORDER_WIDTH + bounds.width,
                                    BORDER_WIDTH + bounds.height));
  CombineRgn(frame.Get(), frame.Get(), inside.Get(), RGN_XOR);
  // Once set, the region is the system's, which deletes it with the window.
  if (SetWindowRgn(window, frame.Get(), FALSE)) frame.Release();
  ShowWindow(window, SW_SHOWNA);
  UpdateWindow(window);
}

void VBorderWindow::OnPaint(HWND window) {
  int width = outerRect.right - outerRect.left;
  int height = outerRect.bottom - outerRect.top;
  ScopedWindowDC dc(window);
  // Made before the selection, so that it is deleted after the first pen is back.
  ScopedPen dotted(CreatePen(PS_DOT, 1, RGB(0, 0, 0)));
  // Default brush and background are white, and the region clips to the
  // frame: the outer ring comes out dotted black on white, the inner white.
  ScopedSelection pen(dc.dc, GetStockObject(WHITE_PEN));
  Rectangle(dc.dc, 0, 0, width, height);
  pen.Select(dotted.Get());
  Rectangle(dc.dc, 0, 0, width, height);
  ValidateRect(window, nullptr);
}

LRESULT CALLBACK CaptureWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_PAINT: VBorderWindow::OnPaint(window); return 0;
    case WM_TIMER: VCaptureController::OnTimer(wParam); return 0;
    case WM_TRAY_NOTIFY: VCaptureController::OnTrayNotify(lParam); return 0;
    case WM_CAPTURE_PAUSE:
      VSessionRequests::Arrived(message);
      VCaptureController::OnPause();
      return 0;
    case WM_CAPTURE_RESUME: VCaptureController::OnResume(); return 0;
    case WM_CAPTURE_STOP:
      VSessionRequests::Arrived(message);
      VCaptureController::OnStop();
      return 0;
    case WM_CAPTURE_CANCEL:
      VSessionRequests::Arrived(message);
      VCaptureController::OnCancel();
      return 0;
    case WM_CAPTURE_SCREENSHOT: VCaptureController::OnScreenshotHotKey(); return 0;
    case WM_CAPTURE_ANIFRAME: VCaptureController::OnAnimationFrameHotKey(); return 0;
    case WM_CAPTURE_MOUSEDOWN:
      VCaptureController::OnMouseDown(static_cast<UINT>(wParam), PointX(lParam), PointY(lParam));
      return 0;
    case WM_CAPTURE_MOUSEUP:
      VCaptureController::OnMouseUp(static_cast<UINT>(wParam), PointX(lParam), PointY(lParam));
      return 0;
    case WM_CAPTURE_MOUSEMOVE:
      VCaptureController::OnMouseMove(static_cast<UINT>(wParam), PointX(lParam), PointY(lParam));
      return 0;
    case WM_CAPTURE_KEYDOWN: VCaptureController::OnKeyDown(static_cast<UINT>(wParam)); return 0;
    case WM_CAPTURE_KEYUP: VCaptureController::OnKeyUp(static_cast<UINT>(wParam)); return 0;
    case WM_CAPTURE_TARGET: VCaptureController::OnTargetAnswered(); return 0;
    case WM_CAPTURE_MOUSEWHEEL:
      VCaptureController::OnMouseWheel(static_cast<DWORD>(wParam));
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}
