// The hook thread of a session: it installs the low-level keyboard and
// mouse hooks, pumps its messages so that the system can call them, and does
// nothing else, so that no input of the desktop waits while the session
// thread grabs, compares, encodes and writes.
#pragma once

#include "platform/win32.h"

// The hook thread. Only the session thread calls these, one at a time; each
// waits until the hook thread has done it.
namespace VHookThread {
// Installs a WH_KEYBOARD_LL or WH_MOUSE_LL hook on the hook thread, starting
// the thread first if it is not running; null when either fails.
HHOOK Install(int idHook);
void Remove(HHOOK hook);
// Ends the thread, with whatever hooks it still holds; nothing if none runs.
void Stop();
// The hook of that kind as the hook thread holds it, for CallNextHookEx
// inside the procedures; only the hook thread reads it.
HHOOK Installed(int idHook);
}  // namespace VHookThread
