// Copies a large screen image on a thread of its own, so that the session
// thread can give the image up the moment a pause, stop or cancel is on its
// way (VCaptureInterrupt) instead of sitting out a copy that takes tens of
// milliseconds.
//
// The copy itself stays one BitBlt: the image shows one moment. A copy that
// was given up still runs to its end on the copy thread, and the next copy
// waits for it, so two copies never overlap. The copy thread's device
// contexts and bitmap are made and freed on that thread; the image it fills
// is its own until the copy is done, then traded for the caller's.
#pragma once

#include <condition_variable>
#include <mutex>

#include "bridge/VRect.h"
#include "platform/win32.h"

class VScreenshot;

class VScreenCopier {
public:
  VScreenCopier(int width, int height);
  // Lets a running copy end, then ends the thread.
  ~VScreenCopier();

  enum Result {
    COPIED,     // *into now holds the screen
    FAILED,     // the copy failed (Failure() says where); *into untouched
    GIVEN_UP,   // a request came first; *into untouched
    NO_THREAD,  // no copy thread could be had: copy on the caller's thread
  };
  // Copies rect (of the size given above) into *into, trading images: the
  // caller's old one becomes this copier's next target.
  Result Copy(const VRect& rect, VScreenshot*& into);
  // After FAILED: the step that failed, for the log.
  const char* Failure() const { return failure; }

private:
  static DWORD WINAPI ThreadMain(LPVOID self);
  void Run();
  // Null, or the step that failed.
  const char* CopyOnThisThread();
  bool StartThread();
  void WaitForCopyToEnd(std::unique_lock<std::mutex>& lock);

  const int width;
  const int height;
  HANDLE thread;
  bool threadFailed;
  VScreenshot* target;  // the copy thread's while busy
  // Made on the copy thread, for the copy thread.
  HBITMAP bitmap;

  std::mutex mutex;
  std::condition_variable changed;
  VRect rect;
  bool busy;
  const char* failure;
  bool quit;

  VScreenCopier(const VScreenCopier&) = delete;
  VScreenCopier& operator=(const VScreenCopier&) = delete;
};
