// The two handles the whole library shares within its process: its own
// module and the running session's border window. Below recording/ and
// session/ alike, so a capturer that loads a resource or plays a sound needs
// nothing of the session that owns it.
#pragma once

#include <atomic>

#include "platform/win32.h"

// The library's module handle, saved by the module entry point: the window
// class, the window, the hooks and every resource belong to it.
extern HINSTANCE moduleInstance;
// The border window of the running session, the target of every private
// message and timer; null outside a session. Read by the control methods
// from any thread.
extern std::atomic<HWND> captureWindow;
