#include "recording/VScreenCopier.h"

#include <new>

#include "bridge/VLogger.h"
#include "recording/VCaptureInterrupt.h"
#include "recording/VScreenshot.h"
#include "win32/VGdiGuards.h"

VScreenCopier::VScreenCopier(int width, int height)
    : width(width),
      height(height),
      thread(nullptr),
      threadFailed(false),
      target(nullptr),
      bitmap(nullptr),
      rect(),
      busy(false),
      failure(nullptr),
      quit(false) {}

VScreenCopier::~VScreenCopier() {
  if (thread) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    changed.notify_all();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  delete target;
}

// The one place a copy thread is made: on failure the copies stay on the
// session thread, as they were before there was a copy thread.
bool VScreenCopier::StartThread() {
  if (thread) return true;
  if (threadFailed) return false;
  DWORD id = 0;
  thread = CreateThread(nullptr, 0, ThreadMain, this, 0, &id);
  if (!thread) {
    threadFailed = true;
    VLogger::Error(
        "VScreenCopier Unable to start the copy thread (%lu): copying on the session "
        "thread",
        static_cast<unsigned long>(GetLastError()));
    return false;
  }
  return true;
}

DWORD WINAPI VScreenCopier::ThreadMain(LPVOID self) {
  static_cast<VScreenCopier*>(self)->Run();
  return 0;
}

void VScreenCopier::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return busy || quit; });
    if (!busy) break;
    lock.unlock();
    const char* failed = CopyOnThisThread();
    lock.lock();
    failure = failed;
    busy = false;
    changed.notify_all();
    // Not under this lock: the waiter looks at it under the wake lock.
    lock.unlock();
    VCaptureInterrupt::Wake();
    lock.lock();
  }
  lock.unlock();
  if (bitmap) DeleteObject(bitmap);
  bitmap = nullptr;
}

const char* VScreenCopier::CopyOnThisThread() {
  const char* const grabFailed = "GrabScreen Failed";
  if (!bitmap) {
    // Made once, on this thread, which keeps it for the copier's life.
    ScopedDesktopDC desktop;
    if (desktop.dc) bitmap = CreateCompatibleBitmap(desktop.dc, width, height);
  }
  if (!bitmap) return grabFailed;
  bool copied = false;
  {
    ScopedDesktopBitmapDC screen(bitmap);
    copied = screen.Selected() && BitBlt(screen.memory.dc, 0, 0, rect.width, rect.height,
                                         screen.desktop.dc, rect.x, rect.y, SRCCOPY);
  }
  if (!copied) return grabFailed;
  if (!target->BitmapToDib(bitmap)) return "BitmapToDib Failed";
  return nullptr;
}

void VScreenCopier::WaitForCopyToEnd(std::unique_lock<std::mutex>& lock) {
  changed.wait(lock, [this] { return !busy; });
}

VScreenCopier::Result VScreenCopier::Copy(const VRect& area, VScreenshot*& into) {
  if (!StartThread()) return NO_THREAD;
  {
    std::unique_lock<std::mutex> lock(mutex);
    // A copy given up earlier ends before this one begins: one at a time.
    WaitForCopyToEnd(lock);
  }
  if (!target) target = new (std::nothrow) VScreenshot(width, height);
  if (!target || !target->HasDib()) {
    delete target;
    target = nullptr;
    return NO_THREAD;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    rect = area;
    busy = true;
    failure = nullptr;
  }
  changed.notify_all();
  const bool done = VCaptureInterrupt::WaitUntil([this] {
    std::lock_guard<std::mutex> lock(mutex);
    return !busy;
  });
  // As on the session thread, a request made during the copy wins over it.
  if (!done || VCaptureInterrupt::Pending()) return GIVEN_UP;
  if (failure) return FAILED;
  VScreenshot* taken = target;
  target = into;
  into = taken;
  return COPIED;
}
