#include "controls_window.h"

#include "session_harness.h"

volatile long ControlsWindow::hungQuestions = 0;

namespace {

const UINT SAVE_COMMAND = 101;

// Client coordinates of the editor's controls.
struct Place {
  int x, y, width, height;
};
const Place BUTTON_PLACE = {10, 10, 90, 28};
const Place CHECK_PLACE = {10, 48, 90, 22};
const Place LABEL_PLACE = {110, 10, 100, 18};
const Place EDIT_PLACE = {110, 30, 100, 24};

HWND MakeControl(HWND parent, const char* className, const char* text, DWORD style,
                 const Place& p) {
  return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, p.x, p.y, p.width,
                         p.height, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void Pump(HWND window) {
  MSG msg;
  while (window && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

ControlsWindow::~ControlsWindow() { Close(); }

bool ControlsWindow::Open(const RECT& editorAt, const RECT& hungAt) {
  editorRect = editorAt;
  hungRect = hungAt;
  hungQuestions = 0;
  ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  editorThread = CreateThread(nullptr, 0, &EditorMain, this, 0, nullptr);
  if (!editorThread || WaitForSingleObject(ready, 10000) != WAIT_OBJECT_0 || !edit) return false;
  hungThread = CreateThread(nullptr, 0, &HungMain, this, 0, nullptr);
  if (!hungThread || WaitForSingleObject(ready, 10000) != WAIT_OBJECT_0 || !hung) return false;
  SetForegroundWindow(editor);
  return WaitFor([&] { return GetForegroundWindow() == editor; }, 2.0);
}

void ControlsWindow::Close() {
  // A question still held by the hung window ends within its 5 s.
  for (HANDLE* thread : {&editorThread, &hungThread}) {
    HWND window = thread == &editorThread ? editor : hung;
    if (*thread == nullptr) continue;
    PostMessageA(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(*thread, HUNG_ANSWER_MS + 5000);
    CloseHandle(*thread);
    *thread = nullptr;
  }
  editor = button = check = label = edit = hung = nullptr;
  if (ready) {
    CloseHandle(ready);
    ready = nullptr;
  }
}

LRESULT CALLBACK ControlsWindow::EditorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

LRESULT CALLBACK ControlsWindow::HungProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETOBJECT:
      InterlockedIncrement(&hungQuestions);
      Sleep(HUNG_ANSWER_MS);
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

DWORD WINAPI ControlsWindow::EditorMain(void* param) {
  ControlsWindow* self = static_cast<ControlsWindow*>(param);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = &EditorProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "CaptureInvoiceEditor";
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClassA(&wc);
  HMENU bar = CreateMenu();
  self->fileMenu = CreatePopupMenu();
  AppendMenuA(self->fileMenu, MF_STRING, SAVE_COMMAND, "&Save\tCtrl+S");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(self->fileMenu), "&File");
  const RECT& r = self->editorRect;
  HWND hwnd = CreateWindowExA(
      0, wc.lpszClassName, "Invoice editor", WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN, r.left,
      r.top, r.right - r.left, r.bottom - r.top, nullptr, bar, wc.hInstance, nullptr);
  if (hwnd) {
    self->button = MakeControl(hwnd, "Button", "&Save", BS_PUSHBUTTON, BUTTON_PLACE);
    self->check = MakeControl(hwnd, "Button", "Send copy", BS_AUTOCHECKBOX, CHECK_PLACE);
    self->label = MakeControl(hwnd, "Static", "Customer name:", 0, LABEL_PLACE);
    self->edit = MakeControl(hwnd, "Edit", "", WS_BORDER | ES_AUTOHSCROLL, EDIT_PLACE);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
  }
  self->editor = hwnd;
  SetEvent(self->ready);
  Pump(hwnd);
  return 0;
}

DWORD WINAPI ControlsWindow::HungMain(void* param) {
  ControlsWindow* self = static_cast<ControlsWindow*>(param);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = &HungProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "CaptureHungReport";
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassA(&wc);
  const RECT& r = self->hungRect;
  HWND hwnd =
      CreateWindowExA(WS_EX_NOACTIVATE, wc.lpszClassName, "Busy report", WS_POPUP, r.left, r.top,
                      r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (hwnd) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  self->hung = hwnd;
  SetEvent(self->ready);
  Pump(hwnd);
  return 0;
}
