// Another application for the hook-thread scenarios: a window of the harness
// on threads of its own. One runs its message loop and notes when each key
// reaches it, one repaints every pixel of it as fast as it can. It takes the
// focus and places a caret, so that every key release over it asks a Smart
// session for a key-click frame of the whole changed area.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class BusyWindow {
public:
  // Still: painted once. Random: every pixel new each frame, noise that no
  // PNG compresses. Video: smooth moving colour bands with a little noise.
  // Numbered: an animation whose every row says which frame it is
  // (NumberedPixel), so that a picture holding two frames shows where; as
  // fast as the X server takes them.
  enum class Content { Still, Random, Video, Numbered };

  // The colour (0x00RRGGBB) at column x of every row of a Numbered frame:
  // red and green are the frame's number, blue a gradient that moves 60 px
  // a frame.
  static uint32_t NumberedPixel(long frame, int x);

  struct Key {
    WORD vk;
    bool up;
    double at;  // Seconds() when the window's message loop got it
  };

  BusyWindow() = default;
  ~BusyWindow();
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

  // Shows the window at the screen rectangle and makes it the foreground
  // window; false if it did not become it within 2 s.
  bool Open(int left, int top, int width, int height, Content content);
  void Close();

  std::vector<Key> Keys();
  void ClearKeys();
  // Whether the window got this key's press (or release).
  bool Reached(WORD vk, bool up);
  int Presses(WORD vk);

  long Frames() const { return frames; }
  HWND Window() const { return window; }

private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static DWORD WINAPI WindowMain(void* param);
  static DWORD WINAPI PaintMain(void* param);

  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  Content kind = Content::Still;
  HANDLE ready = nullptr;
  HANDLE windowThread = nullptr;
  HANDLE painter = nullptr;
  std::atomic<bool> painting{true};
  std::atomic<long> frames{0};
  HWND window = nullptr;
  std::mutex mutex;
  std::vector<Key> keys;
};
