// The application of the step-description scenarios: standard controls in
// a window of the harness, on a thread of its own (a push button, a check
// box, an edit box with a label before it, a menu bar with one popup), and
// beside it a window of another thread that keeps every WM_GETOBJECT
// waiting for 5 s, as an application that has stopped answering.
#pragma once

#include <windows.h>

class ControlsWindow {
public:
  static const UINT HUNG_ANSWER_MS = 5000;

  ControlsWindow() = default;
  ~ControlsWindow();
  ControlsWindow(const ControlsWindow&) = delete;
  ControlsWindow& operator=(const ControlsWindow&) = delete;

  // The editor at `editor` and the hung window at `hung` (screen
  // rectangles); the editor becomes the foreground window. False if either
  // was not made or the editor did not come to the front within 2 s.
  bool Open(const RECT& editor, const RECT& hung);
  void Close();

  HWND Editor() const { return editor; }
  HWND Button() const { return button; }
  HWND Check() const { return check; }
  HWND Label() const { return label; }
  HWND Edit() const { return edit; }
  HWND Hung() const { return hung; }
  HMENU FileMenu() const { return fileMenu; }
  // WM_GETOBJECT messages the hung window has begun to answer.
  long HungQuestions() const { return hungQuestions; }

private:
  static LRESULT CALLBACK EditorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK HungProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static DWORD WINAPI EditorMain(void* param);
  static DWORD WINAPI HungMain(void* param);

  RECT editorRect = {0, 0, 0, 0};
  RECT hungRect = {0, 0, 0, 0};
  HANDLE ready = nullptr;
  HANDLE editorThread = nullptr;
  HANDLE hungThread = nullptr;
  HWND editor = nullptr;
  HWND button = nullptr;
  HWND check = nullptr;
  HWND label = nullptr;
  HWND edit = nullptr;
  HWND hung = nullptr;
  HMENU fileMenu = nullptr;
  static volatile long hungQuestions;
};
